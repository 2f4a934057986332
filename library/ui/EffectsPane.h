#pragma once

#include <QObject>

#include "playback/effects/EffectSettings.h"

class CMySliderControl;
class ViewControls;

// The main view's Digital Effects (vocals, key, multiplex) and the music volume. It owns the
// program's effect settings: the controls write them, the song player and its engines read them.
class CEffectsPane : public QObject {
  Q_OBJECT
 public:
  explicit CEffectsPane(ViewControls& controls, QObject* parent = nullptr);

  // The volume label and slider in the transport row, then the Digital Effects box.
  void BuildVolume(int x, int y);
  void Build();
  void InitialUpdate();
  void SaveProfile() const;

  EffectSettings* Settings() { return &settings_; }
  int Key() const { return settings_.Key(); }
  bool VocalRemove() const { return settings_.VocalRemoval(); }
  int ChannelMode() const { return settings_.ChannelMode(); }

  void OnKey(int key);
  // Shows a key on the radios and sets it; false outside -5..+5.
  bool SetKey(int key);
  void SetKeyZero();
  void OnVocalsOriginal();
  void OnVocalsRemove();
  void ShowVocalRadio();
  // Steps the channel mode: stereo, "Vocal Right", "Vocal Left", stereo again.
  void OnMultiplex();
  // Stereo and key 0.
  void ResetEffects();

 private:
  // The multiplex command from its last step: vocals original, "Stereo".
  void BackToStereo();
  void ShowChannelMode(int mode);

  ViewControls& controls_;
  EffectSettings settings_;
  CMySliderControl* volumeSlider_ = nullptr;
};
