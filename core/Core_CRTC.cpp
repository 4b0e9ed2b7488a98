/*
 * Construction runs Initialiser; neither it nor Initialisation_CRTC changes any state.
 */
#include "Core_CRTC.h"

namespace Core {

CRTC_6845::CRTC_6845() { Initialiser(); }
void CRTC_6845::Initialiser() {}
void CRTC_6845::Initialisation_CRTC() {}

}  // namespace Core
