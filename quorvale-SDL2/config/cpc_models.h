// CPC model names and codes, ROM languages, and which CRTC types each model can run.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

u8 cpc_model_from_string(const char* name);
const char* cpc_model_to_type_string(u8 model);
// A ROM language named in any case, in the case the ROM file names use ("FR", "EN", "SP",
// "DA"); null for any other name.
const char* rom_lang_canonical(const char* name);
// 6128+, 464+ and GX4000.
bool cpc_model_is_plus(u8 model);
// CRTC type 3 is the CRTC inside the Plus ASIC: a classic model (464, 664, 6128) cannot have it,
// and the Plus models and the GX4000 have no other.
bool crtc_fits_model(int crtc, u8 model);
// Why the type is refused on the model, for the log, the debug server and scripts.
std::string crtc_model_refusal(int crtc, u8 model);
// The classic models' CRTC types: 0, 1, 2 and 4.
bool crtc_is_classic(int crtc);
// The type a model runs: 3 on the Plus models and the GX4000; on the others the classic type
// given (1 when it is not a classic type).
int crtc_of_model(u8 model, int classic);
