/*
 * Construction and reset both put the beam line at 0; the signal call ignores its arguments.
 */
#include "Core_CTM644.h"

namespace Core {

CTM_644::CTM_644() : Ligne_Courante(0) {}
void CTM_644::Initialisation_CTM644() { Ligne_Courante = 0; }
void CTM_644::Envoyer_Signal_video_CTM(int sync, unsigned couleur) {
    (void)sync;
    (void)couleur;
}

}  // namespace Core
