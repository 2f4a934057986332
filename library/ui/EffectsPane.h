#pragma once

#include <QObject>

#include "library/MainViewState.h"

class CMySliderControl;
class ViewControls;

// The main view's Digital Effects (vocals, key, multiplex) and the music volume: the controls
// write the view's effect settings, which the song player and its engines read.
class CEffectsPane : public QObject {
  Q_OBJECT
 public:
  CEffectsPane(MainViewState& state, ViewControls& controls, QObject* parent = nullptr);

  // The volume label and slider in the transport row, then the Digital Effects box.
  void BuildVolume(int x, int y);
  void Build();
  void InitialUpdate();
  void SaveProfile() const;

  void OnKey(int key);
  // Shows a key on the radios and sets it; false outside -5..+5.
  bool SetKey(int key);
  void OnVocalsOriginal();
  void OnVocalsRemove();
  void ShowVocalRadio();
  // Steps the channel mode: stereo, "Vocal Right", "Vocal Left", stereo again.
  void OnMultiplex();

 private:
  // The multiplex command from its last step: vocals original, "Stereo".
  void BackToStereo();
  void ShowChannelMode(int mode);
  // The multiplex button's text and face for a channel mode.
  void ShowChannelFace(int mode);
  EffectSettings& Values() { return *state_.Effects(); }
  // The values were changed elsewhere (the player's reset, key 0 when songs stop): the controls
  // show them, and the stored key follows.
  void OnEffectsChanged();

  MainViewState& state_;
  ViewControls& controls_;
  CMySliderControl* volumeSlider_ = nullptr;
  Observers<>::Token effectsChanged_;
};
