/*
 * Builds the volume slider and the Digital Effects controls (vocals, key, multiplex) and keeps
 * them in step with the effect values in the shared state. User actions write through Values(),
 * and the key also goes to settings. The state's effectsChanged calls OnEffectsChanged, which
 * repaints the radios and the multiplex button from those values. Vocal removal and the channel
 * modes exclude each other. Choosing a multiplex mode clears removal, and turning removal on first
 * puts the channel mode back to stereo. InitialUpdate must follow Build and BuildVolume, since it
 * uses the controls they add.
 */
#include "library/ui/EffectsPane.h"

#include <QAbstractButton>
#include <QString>

#include "library/MainViewState.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/ViewControls.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/MySliderControl.h"

using namespace mainview;

CEffectsPane::CEffectsPane(MainViewState& state, ViewControls& controls, QObject* parent)
    : QObject(parent), state_(state), controls_(controls) {
  // The token in effectsChanged_ keeps the subscription for the pane's lifetime.
  effectsChanged_ = state_.effectsChanged.Add([this] { OnEffectsChanged(); });
}

void CEffectsPane::BuildVolume(int x, int y) {
  controls_.AddLabel(IDC_VOLUME_LABEL, "Volume:", x, y, 50, 22);
  volumeSlider_ = controls_.Add(IDC_VOLUME, new CMySliderControl(Qt::Horizontal), x + 50, y, 84, 22);
  // Read by the engines once per buffer.
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) { state_.Effects()->SetVolume(v); });
}

void CEffectsPane::Build() {
  auto* frame = controls_.Add(IDC_EFFECTS_FRAME, new QLabel, 6, 360, 490, 80);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setText("Digital Effects (modifies play only)");
  frame->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  controls_.AddLabel(IDC_VOCALS_LABEL, "Vocals:", 12, 380, 44, 18);
  auto* original = controls_.Add(IDC_VOCALS_ORIGINAL, new CColorRadio, 56, 380, 58, 22);
  original->setText("Original");
  original->SetGroupStart(true);
  auto* removeVocals = controls_.Add(IDC_VOCALS_REMOVE, new CColorRadio, 116, 380, 58, 22);
  removeVocals->setText("Remove");
  controls_.AddLabel(IDC_KEY_LABEL, "Key:", 180, 380, 28, 18);
  for (int key = -5; key <= 5; ++key) {
    // Key k has id IDC_KEY_0 + k and sits at x = 208 + (k + 5) × 26. So −5 is at 208, 0 at 338 and
    // 5 at 468.
    auto* r = controls_.Add(IDC_KEY_0 + key, new CColorRadio, 208 + (key + 5) * 26, 380, 25, 22);
    r->setText(QString::number(key));
    // Only the −5 radio starts a group, so all eleven form one group.
    r->SetGroupStart(key == -5);
    connect(r, &QAbstractButton::clicked, this, [this, key] { OnKey(key); });
    // A key chosen with the keyboard is played as one clicked.
    connect(r, &CColorRadio::Command, this, [this, key] { OnKey(key); });
  }
  controls_.AddLabel(IDC_MULTIPLEX_LABEL, "Multiplex:", 12, 410, 64, 18);
  auto* multiplex = controls_.Add(IDC_MULTIPLEX, new CColorButton, 80, 410, 90, 22);
  multiplex->setText("Stereo");
  connect(original, &QAbstractButton::clicked, this, &CEffectsPane::OnVocalsOriginal);
  connect(removeVocals, &QAbstractButton::clicked, this, &CEffectsPane::OnVocalsRemove);
  connect(original, &CColorRadio::Command, this, &CEffectsPane::OnVocalsOriginal);
  connect(removeVocals, &CColorRadio::Command, this, &CEffectsPane::OnVocalsRemove);
  connect(multiplex, &QAbstractButton::clicked, this, &CEffectsPane::OnMultiplex);
}

void CEffectsPane::InitialUpdate() {
  for (int id = IDC_KEY_MINUS5; id <= IDC_KEY_PLUS5; ++id) controls_.As<CColorRadio>(id)->SetColours(kBlack, kGreen);
  // The key starts at 0 on each start-up, whatever key change settings hold.
  controls_.As<CColorRadio>(IDC_KEY_0)->SetCheck(true);
  Values().SetKey(0);
  volumeSlider_->setRange(0, 100);
  volumeSlider_->setTickInterval(10);
  volumeSlider_->setTickPosition(QSlider::TicksBelow);
  volumeSlider_->setSingleStep(1);
  volumeSlider_->setPageStep(10);
  // Read from the same profile value SaveProfile writes, 100 when none is stored. It goes to
  // Values() and to the slider.
  const int volume = platform::reg::GetProfileInt("Default", "MusicVolume", 100);
  Values().SetVolume(volume);
  volumeSlider_->setValue(volume);
  controls_.As<CColorRadio>(IDC_VOCALS_REMOVE)->SetColours(kBlack, kYellow);
  controls_.As<CColorRadio>(IDC_VOCALS_ORIGINAL)->SetColours(kBlack, kGreen);
  controls_.As<CColorButton>(IDC_MULTIPLEX)->SetColours(kBlack, kGreen);
  ShowVocalRadio();
}

void CEffectsPane::SaveProfile() const {
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt("Default", "MusicVolume", volumeSlider_->value());
}

void CEffectsPane::OnKey(int key) {
  Values().SetKey(key);
  GetSettings()->SetKeyChange(key);
  SetKey(key);
}

bool CEffectsPane::SetKey(int key) {
  // Keys outside −5 to 5 change nothing and return false.
  if (key < -5 || key > 5) return false;
  Values().SetKey(key);
  // Checks exactly one of the eleven radios.
  for (int k = -5; k <= 5; ++k) controls_.As<CColorRadio>(IDC_KEY_0 + k)->SetCheck(k == key);
  return true;
}

void CEffectsPane::OnEffectsChanged() {
  ShowVocalRadio();
  ShowChannelFace(Values().ChannelMode());
  const int key = Values().Key();
  GetSettings()->SetKeyChange(key);
  // A key outside −5 to 5 leaves the radios as they were.
  if (key >= -5 && key <= 5) controls_.As<CColorRadio>(IDC_KEY_0 + key)->SetCheck(true);
}

void CEffectsPane::OnVocalsOriginal() {
  if (Values().VocalRemoval()) Values().SetVocalRemoval(false);
  ShowVocalRadio();
}

void CEffectsPane::OnVocalsRemove() {
  if (!Values().VocalRemoval()) {
    // The vocal remover works on both channels: a multiplex choice goes back to stereo first.
    if (Values().ChannelMode() != 1) BackToStereo();
    Values().SetVocalRemoval(true);
    // The change fades in.
    Values().SetVocalFade(true);
  }
  ShowVocalRadio();
}

void CEffectsPane::ShowVocalRadio() {
  controls_.As<CColorRadio>(IDC_VOCALS_REMOVE)->SetCheck(Values().VocalRemoval());
  controls_.As<CColorRadio>(IDC_VOCALS_ORIGINAL)->SetCheck(!Values().VocalRemoval());
}

void CEffectsPane::OnMultiplex() {
  const int mode = Values().ChannelMode();
  // Each press steps the mode 1 (Stereo) → 3 (Vocal Right) → 2 (Vocal Left) → 1.
  ShowChannelMode(mode == 1 ? 3 : mode == 3 ? 2 : 1);
}

void CEffectsPane::BackToStereo() { ShowChannelMode(1); }

void CEffectsPane::ShowChannelMode(int mode) {
  // Any channel mode, Stereo included, turns vocal removal off and checks Original.
  Values().SetVocalRemoval(false);
  ShowVocalRadio();
  ShowChannelFace(mode);
  Values().SetChannelMode(mode);
}

void CEffectsPane::ShowChannelFace(int mode) {
  auto* button = controls_.As<CColorButton>(IDC_MULTIPLEX);
  // Mode 3 shows Vocal Right and 2 shows Vocal Left, both in yellow. Any other value shows Stereo
  // in green.
  if (mode == 3) {
    button->setText("Vocal Right");
    button->SetColours(kBlack, kYellow);
  } else if (mode == 2) {
    button->setText("Vocal Left");
    button->SetColours(kBlack, kYellow);
  } else {
    button->setText("Stereo");
    button->SetColours(kBlack, kGreen);
  }
}
