// CPC model names and codes, ROM languages, and which CRTC types each model can run.
#include "config/cpc_models.h"

#include <strings.h>

namespace {
// Translates between model names and the core's codes, and decides which CRTC type goes with which
// model. Names match in any case; an unknown model name or code falls back to the 6128, whereas an
// unknown ROM language gives null. The CRTC rules rest on type 3 belonging to the Plus models
// alone.
struct ModelName {
    const char* name;
    u8 code;
};
const ModelName kModelNames[] = {{"464", 0},   {"664", 1},      {"6128", 2},     {"6128+", 4},
                                 {"6128PLUS", 4}, {"464+", 5}, {"464PLUS", 5}, {"GX4000", 6}};
// Indexed by model code, so the order matters. Code 3 shows as "6128", which reads back as code 2.
const char* const kModelTypeNames[] = {"464", "664", "6128", "6128", "6128+", "464+", "GX4000"};
}  // namespace

u8 cpc_model_from_string(const char* name) {
    if (!name) return 2;
    for (const ModelName& m : kModelNames)
        if (strcasecmp(name, m.name) == 0) return m.code;
    return 2;
}

const char* rom_lang_canonical(const char* name) {
    static const char* const kRomLangs[] = {"FR", "EN", "SP", "DA"};
    if (!name) return nullptr;
    for (const char* l : kRomLangs)
        if (strcasecmp(name, l) == 0) return l;
    return nullptr;
}

const char* cpc_model_to_type_string(u8 model) {
    return model < sizeof kModelTypeNames / sizeof kModelTypeNames[0] ? kModelTypeNames[model] : "6128";
}

bool cpc_model_is_plus(u8 model) { return model == 4 || model == 5 || model == 6; }

bool crtc_fits_model(int crtc, u8 model) { return cpc_model_is_plus(model) ? crtc == 3 : crtc != 3; }

std::string crtc_model_refusal(int crtc, u8 model) {
    const std::string head = "CRTC type " + std::to_string(crtc) + " refused on the CPC " + cpc_model_to_type_string(model);
    if (crtc == 3)
        return head + ": it is the CRTC inside the Plus ASIC, on which the classic firmware never runs";
    return head + ": it runs the CRTC inside its ASIC, type 3, and no other";
}

bool crtc_is_classic(int crtc) { return crtc >= 0 && crtc <= 4 && crtc != 3; }

// Model 4 gives 3 whatever classic holds; model 2 gives 4 for a classic of 4, but 1 for a classic
// of 3.
int crtc_of_model(u8 model, int classic) {
    if (cpc_model_is_plus(model)) return 3;
    return crtc_is_classic(classic) ? classic : 1;
}
