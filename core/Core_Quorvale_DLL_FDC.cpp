// Exported inspection functions of the floppy disc controller.
#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_FDC.h"

namespace {

// Copies a text with its terminator into the field of n characters at the given offset; a longer
// text is cut one character short, so the field always ends with a terminator.
// The record is packed: its text fields may sit at odd addresses, so they are written byte-wise.
void Copier_Texte(Core_Info_Reg_FDC* info, size_t offset, size_t n, const std::wstring& text) {
    unsigned char* p = reinterpret_cast<unsigned char*>(info) + offset;
    const size_t longueur = text.size() < n ? text.size() : n - 1;
    for (size_t i = 0; i <= longueur; i++) {
        char16_t c = i < longueur ? (char16_t)text[i] : (char16_t)0;
        std::memcpy(p + 2 * i, &c, 2);
    }
}

#define COPIER_TEXTE(field, text) \
    Copier_Texte(info, offsetof(Core_Info_Reg_FDC, field), sizeof(((Core_Info_Reg_FDC*)nullptr)->field) / 2, text)

}  // namespace

void Core_FDC_Read_Internal_Value(Core_Info_Reg_FDC* info) {
    if (info == nullptr) return;
    Core::Info_FDC_Interne v;
    FDC.Info_Status_FDC(v);
    std::memset(info, 0, sizeof *info);
    info->Motor = v.motor == 1 ? 1 : 0;
    info->Drive = v.drive;
    info->Command = v.command;
    COPIER_TEXTE(Name, v.name);
    COPIER_TEXTE(Phase, v.phase);
    COPIER_TEXTE(Progress, v.progress);
    info->MSR = v.msr;
    info->ST[0] = v.st0;
    info->ST[1] = v.st1;
    info->ST[2] = v.st2;
    info->ST[3] = v.st3;
    info->Position = v.position;
    info->Length = v.length;
    COPIER_TEXTE(Text_ST0, v.text_st0);
    COPIER_TEXTE(Text_ST1, v.text_st1);
    COPIER_TEXTE(Text_ST2, v.text_st2);
    COPIER_TEXTE(Text_ST3, v.text_st3);
    COPIER_TEXTE(Text_MSR, v.text_msr);
    COPIER_TEXTE(Step, v.step);
    info->Counter = v.counter;
}

void Core_FDC_Write_Register(u8 selector, u8 value) { FDC.Ecrire_Registre(selector, value); }
