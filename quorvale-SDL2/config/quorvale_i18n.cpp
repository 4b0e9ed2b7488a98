// Message languages: English, French, Spanish and German texts of the user-facing messages.
#include "config/quorvale_i18n.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Language used by tr(). It holds English until set_language stores another value. detect_from_env
// and from_string just return a language, so their result changes no message until it is passed to
// set_language.
UiLang g_lang = UI_EN;

// U+00A0 (no-break space) before the French colons.
#define NBSP "\xC2\xA0"

// A message id is an index into this table and into the three below, so a text added, removed or
// moved here needs the same change at the same position in the others. One text too many for
// MSG_COUNT + 1 fails to compile. One too few compiles and leaves a null pointer in the last slot,
// which tr_in would hand out for id MSG_COUNT in place of the closing empty string. Texts that end
// in a space are left open for what is joined after them, so that space is part of the message.
const char* const TABLE_EN[MSG_COUNT + 1] = {
    "Paused",
    "Soft Reset",
    "Hard Reset",
    "Hard reset \u2014 BASIC will inject after boot...",
    "BASIC injected \u2014 running\u2026",
    "BASIC injected \u2014 type LIST or RUN",
    "BASIC inject failed: program too large",
    "Screenshot: ",
    "Screenshot failed",
    "Volume: ",
    "Turbo mode \u2014 F9 to stop",
    "Normal speed",
    "Overlay: on",
    "Overlay: off",
    "Screen: ",
    "View: Screen only",
    "View: Full frame",
    "Fullscreen",
    "Windowed",
    "CRTC: ",
    "Snapshot: ",
    "Snapshot slot %d saved",
    "Snapshot save failed",
    "No snapshot saved",
    "Slot %d empty",
    "Slot %d/%d",
    "Snapshot slot %d loaded",
    "Disc saved: ",
    "Snapshot load failed",
    "Tape refused: ",
    "tape ends at ",
    "block %d of %d: block type 0x%02X is not played",
    "block %d of %d: block type 0x%02X is cut short",
    "no blocks",
    "no block with sound",
    "not a WAV recording the deck can play",
    "the deck cannot play it",
    "Cartridge refused (damaged or cut short): ",
    "All files",
    "Tape recording not available: nothing is saved",
    "the tape in the deck holds a recording that is not saved",
    "block %d of %d: block type 0x%02X is unknown",
    "(while paused)",
    "Quorvale-Lite cannot start",
    "ROM folder searched: ",
    "(set it with --rom-path or QUORVALE_ROM_PATH)",
    "ROM not found: %s",
    "ROM size invalid: %s (%s bytes, 16384 expected)",
    "OS cartridge not found: %s",
    "Failed to parse OS cartridge: %s",
    "CPC %s cannot start (%s): CPC %s started",
    "CPC %s cannot start in %s (%s): CPC %s started in %s",
    "missing: %s",
    "no cartridge to start",
    "Disc refused: ",
    "Snapshot refused: ",
    "CRO refused: ",
    "Not a file Quorvale opens: ",
    "damaged or cut short",
    "not a disc image Quorvale reads",
    "not an SNA snapshot",
    "no ROM it can load",
    "the changes on disc %s could not be saved (%s)",
    "%s is read-only: disc saved to %s",
    "%s could not be written: disc saved to %s",
    "%s is an IPF image, read-only: disc saved to %s",
    "%s cannot hold the changes: disc saved to %s",
    "%s was saved from drive %s meanwhile: disc saved to %s",
    "%s: tracks %s to %s lie beyond the %s tracks the drives reach: never read, kept in the file",
    "a form of the format Quorvale does not read",
    "HFE v3 is not read",
    "not enough memory",
    "the console needs a cartridge",
    "CRTC type 3 (the Plus ASIC's) with the CPC %s",
    "CRTC type %d with the CPC %s, which has only its ASIC's (type 3)",
    "a CPC %s snapshot needs the Plus system cartridge, missing: %s",
    "a CPC %s snapshot needs its ROMs, missing: %s",
    "Cannot open: ",
    "is empty",
    "is a folder",
    "is not a regular file",
    "too large (more than %s)",
    "the GX4000 has no disc drive",
    "the GX4000 has no tape deck",
    "Disc %s of the last run not opened: %s: %s",
    "the 6128 Plus has no tape deck",
    "Typing is ahead of the machine: key refused",
    "%s changed: it goes into drive %s once the CPC is done with the disc there",
    "the CPC holds a file open on drive %s (CLOSEOUT or a reset ends it)",
    "the CPC is writing on drive %s",
    "drive %s: the CPC's file %s was still being written when the program ended: it is not on the disc",
    "BASIC inject failed: a line BASIC cannot hold (the log names it)",
    "",
};

const char* const TABLE_FR[MSG_COUNT + 1] = {
    "Pause",
    "R\u00e9initialisation",
    "R\u00e9initialisation compl\u00e8te",
    "R\u00e9init. \u2014 injection BASIC apr\u00e8s d\u00e9marrage...",
    "BASIC inject\u00e9 \u2014 d\u00e9marrage\u2026",
    "BASIC inject\u00e9 \u2014 tapez LIST ou RUN",
    "Injection BASIC \u00e9chou\u00e9e : programme trop grand",
    "Capture" NBSP ": ",
    "Capture d'\u00e9cran \u00e9chou\u00e9e",
    "Volume" NBSP ": ",
    "Mode turbo \u2014 F9 pour arr\u00eater",
    "Vitesse normale",
    "Affichage stats" NBSP ": activ\u00e9",
    "Affichage stats" NBSP ": d\u00e9sactiv\u00e9",
    "\u00c9cran" NBSP ": ",
    "Vue" NBSP ": \u00e9cran seul",
    "Vue" NBSP ": trame CRTC compl\u00e8te",
    "Plein \u00e9cran",
    "Mode fen\u00eatr\u00e9",
    "CRTC" NBSP ": ",
    "Snapshot" NBSP ": ",
    "Snapshot slot %d sauvegard\u00e9",
    "\u00c9chec de la sauvegarde",
    "Aucun snapshot sauvegard\u00e9",
    "Slot %d vide",
    "Slot %d/%d",
    "Snapshot slot %d charg\u00e9",
    "Disque enregistr\u00e9" NBSP ": ",
    "\u00c9chec du chargement du snapshot",
    "Cassette refus\u00e9e" NBSP ": ",
    "la cassette s'arr\u00eate au ",
    "bloc %d sur %d" NBSP ": bloc de type 0x%02X non lu",
    "bloc %d sur %d" NBSP ": bloc de type 0x%02X tronqu\u00e9",
    "aucun bloc",
    "aucun bloc sonore",
    "pas un enregistrement WAV que le lecteur sait lire",
    "illisible par le lecteur",
    "Cartouche refus\u00e9e (ab\u00eem\u00e9e ou tronqu\u00e9e)" NBSP ": ",
    "Tous les fichiers",
    "Enregistrement sur cassette indisponible" NBSP ": rien n'est sauvegard\u00e9",
    "la cassette du lecteur contient un enregistrement non sauvegard\u00e9",
    "bloc %d sur %d" NBSP ": bloc de type 0x%02X inconnu",
    "(en pause)",
    "Quorvale-Lite ne peut pas d\u00e9marrer",
    "Dossier des ROM consult\u00e9" NBSP ": ",
    "(\u00e0 choisir avec --rom-path ou QUORVALE_ROM_PATH)",
    "ROM introuvable" NBSP ": %s",
    "Taille de ROM invalide" NBSP ": %s (%s octets, 16384 attendus)",
    "Cartouche syst\u00e8me introuvable" NBSP ": %s",
    "Cartouche syst\u00e8me illisible" NBSP ": %s",
    "Le CPC %s ne peut pas d\u00e9marrer (%s)" NBSP ": CPC %s d\u00e9marr\u00e9",
    "Le CPC %s ne peut pas d\u00e9marrer en %s (%s)" NBSP ": CPC %s d\u00e9marr\u00e9 en %s",
    "absent" NBSP ": %s",
    "aucune cartouche \u00e0 lancer",
    "Disque refus\u00e9" NBSP ": ",
    "Snapshot refus\u00e9" NBSP ": ",
    "CRO refus\u00e9" NBSP ": ",
    "Fichier que Quorvale n'ouvre pas" NBSP ": ",
    "ab\u00eem\u00e9 ou tronqu\u00e9",
    "pas une image de disque que Quorvale lit",
    "pas un snapshot SNA",
    "aucune ROM chargeable",
    "les changements du disque %s n'ont pas pu \u00eatre enregistr\u00e9s (%s)",
    "%s est en lecture seule" NBSP ": disque enregistr\u00e9 dans %s",
    "%s n'a pas pu \u00eatre \u00e9crit" NBSP ": disque enregistr\u00e9 dans %s",
    "%s est une image IPF, en lecture seule" NBSP ": disque enregistr\u00e9 dans %s",
    "%s ne peut pas contenir les changements" NBSP ": disque enregistr\u00e9 dans %s",
    "%s a \u00e9t\u00e9 enregistr\u00e9 depuis le lecteur %s entre-temps" NBSP ": disque enregistr\u00e9 dans %s",
    "%s" NBSP ": les pistes %s \u00e0 %s sont au-del\u00e0 des %s pistes que les lecteurs atteignent" NBSP
    ": jamais lues, gard\u00e9es dans le fichier",
    "une variante du format que Quorvale ne lit pas",
    "HFE v3 n'est pas lu",
    "m\u00e9moire insuffisante",
    "la console a besoin d'une cartouche",
    "CRTC de type 3 (celui de l'ASIC du Plus) avec le CPC %s",
    "CRTC de type %d avec le CPC %s, qui n'a que celui de son ASIC (type 3)",
    "un instantan\u00e9 de CPC %s a besoin de la cartouche syst\u00e8me du Plus, absente" NBSP ": %s",
    "un instantan\u00e9 de CPC %s a besoin de ses ROM, absente" NBSP ": %s",
    "Ouverture impossible" NBSP ": ",
    "est vide",
    "est un dossier",
    "n'est pas un fichier ordinaire",
    "trop grand (plus de %s)",
    "la GX4000 n'a pas de lecteur de disquette",
    "la GX4000 n'a pas de lecteur de cassette",
    "Disque %s de la derni\u00e8re session non ouvert" NBSP ": %s" NBSP ": %s",
    "le 6128 Plus n'a pas de lecteur de cassette",
    "La frappe devance la machine" NBSP ": touche refus\u00e9e",
    "%s a chang\u00e9" NBSP ": il ira dans le lecteur %s quand le CPC en aura fini avec le disque qui s'y trouve",
    "le CPC garde un fichier ouvert sur le lecteur %s (CLOSEOUT ou une r\u00e9initialisation le ferme)",
    "le CPC \u00e9crit sur le lecteur %s",
    "lecteur %s" NBSP ": le fichier %s du CPC \u00e9tait encore en cours d'\u00e9criture quand le programme s'est "
    "termin\u00e9" NBSP ": il n'est pas sur le disque",
    "Injection BASIC \u00e9chou\u00e9e" NBSP ": une ligne que le BASIC ne peut pas contenir (le journal la nomme)",
    "",
};

const char* const TABLE_ES[MSG_COUNT + 1] = {
    "Pausado",
    "Reinicio",
    "Reinicio completo",
    "Reinicio \u2014 BASIC se inyectar\u00e1 tras el arranque...",
    "BASIC inyectado \u2014 iniciando\u2026",
    "BASIC inyectado \u2014 escribe LIST o RUN",
    "Error al inyectar BASIC: programa demasiado grande",
    "Captura: ",
    "Error al capturar pantalla",
    "Volumen: ",
    "Modo turbo \u2014 F9 para detener",
    "Velocidad normal",
    "Indicador: activado",
    "Indicador: desactivado",
    "Pantalla: ",
    "Vista: solo pantalla",
    "Vista: trama completa",
    "Pantalla completa",
    "Modo ventana",
    "CRTC: ",
    "Snapshot: ",
    "Snapshot ranura %d guardado",
    "Error al guardar snapshot",
    "Ning\u00fan snapshot guardado",
    "Ranura %d vac\u00eda",
    "Ranura %d/%d",
    "Snapshot ranura %d cargado",
    "Disco guardado: ",
    "Error al cargar snapshot",
    "Cinta rechazada: ",
    "la cinta termina en el ",
    "bloque %d de %d: el bloque de tipo 0x%02X no se reproduce",
    "bloque %d de %d: el bloque de tipo 0x%02X est\u00e1 cortado",
    "ning\u00fan bloque",
    "ning\u00fan bloque con sonido",
    "no es una grabaci\u00f3n WAV que el lector pueda reproducir",
    "el lector no puede reproducirla",
    "Cartucho rechazado (da\u00f1ado o cortado): ",
    "Todos los archivos",
    "Grabaci\u00f3n en cinta no disponible: no se guarda nada",
    "la cinta del lector contiene una grabaci\u00f3n no guardada",
    "bloque %d de %d: el bloque de tipo 0x%02X es desconocido",
    "(en pausa)",
    "Quorvale-Lite no puede arrancar",
    "Carpeta de ROM buscada: ",
    "(se elige con --rom-path o QUORVALE_ROM_PATH)",
    "ROM no encontrada: %s",
    "Tama\u00f1o de ROM no v\u00e1lido: %s (%s bytes, se esperan 16384)",
    "Cartucho de sistema no encontrado: %s",
    "Cartucho de sistema ilegible: %s",
    "El CPC %s no puede arrancar (%s): se arranca el CPC %s",
    "El CPC %s no puede arrancar en %s (%s): se arranca el CPC %s en %s",
    "falta: %s",
    "ning\u00fan cartucho que arrancar",
    "Disco rechazado: ",
    "Snapshot rechazado: ",
    "CRO rechazado: ",
    "Archivo que Quorvale no abre: ",
    "da\u00f1ado o cortado",
    "no es una imagen de disco que Quorvale lea",
    "no es un snapshot SNA",
    "ninguna ROM cargable",
    "los cambios del disco %s no se pudieron guardar (%s)",
    "%s es de solo lectura: disco guardado en %s",
    "%s no se pudo escribir: disco guardado en %s",
    "%s es una imagen IPF, de solo lectura: disco guardado en %s",
    "%s no puede contener los cambios: disco guardado en %s",
    "%s se guard\u00f3 desde la unidad %s entretanto: disco guardado en %s",
    ("%s: las pistas %s a %s est\u00e1n m\u00e1s all\u00e1 de las %s pistas que alcanzan las unidades: nunca se leen, "
    "se guardan en el archivo"),
    "una variante del formato que Quorvale no lee",
    "HFE v3 no se lee",
    "memoria insuficiente",
    "la consola necesita un cartucho",
    "CRTC de tipo 3 (el del ASIC del Plus) con el CPC %s",
    "CRTC de tipo %d con el CPC %s, que solo tiene el de su ASIC (tipo 3)",
    "una instant\u00e1nea de CPC %s necesita el cartucho de sistema del Plus, falta: %s",
    "una instant\u00e1nea de CPC %s necesita sus ROM, falta: %s",
    "No se puede abrir: ",
    "est\u00e1 vac\u00edo",
    "es una carpeta",
    "no es un archivo normal",
    "demasiado grande (m\u00e1s de %s)",
    "la GX4000 no tiene unidad de disco",
    "la GX4000 no tiene lector de cintas",
    "Disco %s de la \u00faltima sesi\u00f3n no abierto: %s: %s",
    "el 6128 Plus no tiene lector de cintas",
    "La escritura va por delante de la m\u00e1quina: tecla rechazada",
    "%s ha cambiado: entrar\u00e1 en la unidad %s cuando el CPC termine con el disco que hay en ella",
    "el CPC tiene un archivo abierto en la unidad %s (CLOSEOUT o un reinicio lo cierra)",
    "el CPC est\u00e1 escribiendo en la unidad %s",
    "unidad %s: el archivo %s del CPC a\u00fan se estaba escribiendo cuando el programa termin\u00f3: no "
    "est\u00e1 en el disco",
    "Error al inyectar BASIC: una l\u00ednea que BASIC no puede contener (el registro la nombra)",
    "",
};

const char* const TABLE_DE[MSG_COUNT + 1] = {
    "Pause",
    "Neustart",
    "Vollst\u00e4ndiger Neustart",
    "Neustart \u2014 BASIC wird nach dem Start eingespielt...",
    "BASIC eingespielt \u2014 l\u00e4uft\u2026",
    "BASIC eingespielt \u2014 tippe LIST oder RUN",
    "BASIC-Einspielung fehlgeschlagen: Programm zu gro\u00df",
    "Screenshot: ",
    "Screenshot fehlgeschlagen",
    "Lautst\u00e4rke: ",
    "Turbomodus \u2014 F9 zum Stoppen",
    "Normale Geschwindigkeit",
    "Anzeige: ein",
    "Anzeige: aus",
    "Bildschirm: ",
    "Ansicht: nur Bildschirm",
    "Ansicht: voller CRTC-Frame",
    "Vollbild",
    "Fenstermodus",
    "CRTC: ",
    "Snapshot: ",
    "Snapshot Slot %d gespeichert",
    "Speichern fehlgeschlagen",
    "Kein Snapshot gespeichert",
    "Slot %d leer",
    "Slot %d/%d",
    "Snapshot Slot %d geladen",
    "Diskette gespeichert: ",
    "Laden des Snapshots fehlgeschlagen",
    "Kassette abgelehnt: ",
    "die Kassette endet bei ",
    "Block %d von %d: Blocktyp 0x%02X wird nicht abgespielt",
    "Block %d von %d: Blocktyp 0x%02X ist abgeschnitten",
    "keine Bl\u00f6cke",
    "kein Block mit Ton",
    "keine WAV-Aufnahme, die das Ger\u00e4t abspielen kann",
    "das Ger\u00e4t kann sie nicht abspielen",
    "Modul abgelehnt (besch\u00e4digt oder abgeschnitten): ",
    "Alle Dateien",
    "Kassettenaufnahme nicht verf\u00fcgbar: nichts wird gespeichert",
    "die Kassette im Rekorder enth\u00e4lt eine nicht gespeicherte Aufnahme",
    "Block %d von %d: Blocktyp 0x%02X ist unbekannt",
    "(in Pause)",
    "Quorvale-Lite kann nicht starten",
    "Durchsuchter ROM-Ordner: ",
    "(festzulegen mit --rom-path oder QUORVALE_ROM_PATH)",
    "ROM nicht gefunden: %s",
    "ROM-Gr\u00f6\u00dfe ung\u00fcltig: %s (%s Bytes, 16384 erwartet)",
    "Systemmodul nicht gefunden: %s",
    "Systemmodul unlesbar: %s",
    "CPC %s kann nicht starten (%s): CPC %s gestartet",
    "CPC %s kann nicht in %s starten (%s): CPC %s in %s gestartet",
    "fehlt: %s",
    "kein Modul zum Starten",
    "Diskette abgelehnt: ",
    "Snapshot abgelehnt: ",
    "CRO abgelehnt: ",
    "Keine Datei, die Quorvale \u00f6ffnet: ",
    "besch\u00e4digt oder abgeschnitten",
    "kein Diskettenabbild, das Quorvale liest",
    "kein SNA-Snapshot",
    "keine ladbare ROM",
    "die \u00c4nderungen auf Diskette %s konnten nicht gespeichert werden (%s)",
    "%s ist schreibgesch\u00fctzt: Diskette gespeichert in %s",
    "%s konnte nicht geschrieben werden: Diskette gespeichert in %s",
    "%s ist ein IPF-Abbild, schreibgesch\u00fctzt: Diskette gespeichert in %s",
    "%s kann die \u00c4nderungen nicht aufnehmen: Diskette gespeichert in %s",
    "%s wurde inzwischen von Laufwerk %s gespeichert: Diskette gespeichert in %s",
    ("%s: die Spuren %s bis %s liegen jenseits der %s Spuren, die die Laufwerke erreichen: nie gelesen, in der "
    "Datei behalten"),
    "eine Variante des Formats, die Quorvale nicht liest",
    "HFE v3 wird nicht gelesen",
    "nicht genug Speicher",
    "die Konsole braucht ein Modul",
    "CRTC-Typ 3 (der des Plus-ASIC) mit dem CPC %s",
    "CRTC-Typ %d mit dem CPC %s, der nur den seines ASIC hat (Typ 3)",
    "ein Snapshot des CPC %s braucht das Plus-Systemmodul, es fehlt: %s",
    "ein Snapshot des CPC %s braucht seine ROMs, es fehlt: %s",
    "Kann nicht ge\u00f6ffnet werden: ",
    "ist leer",
    "ist ein Ordner",
    "ist keine normale Datei",
    "zu gro\u00df (mehr als %s)",
    "die GX4000 hat kein Diskettenlaufwerk",
    "die GX4000 hat kein Kassettenlaufwerk",
    "Diskette %s der letzten Sitzung nicht ge\u00f6ffnet: %s: %s",
    "der 6128 Plus hat kein Kassettenlaufwerk",
    "Die Eingabe ist der Maschine voraus: Taste abgewiesen",
    "%s wurde ge\u00e4ndert: kommt in Laufwerk %s, sobald der CPC mit der Diskette darin fertig ist",
    "der CPC h\u00e4lt eine Datei auf Laufwerk %s offen (CLOSEOUT oder ein Reset schlie\u00dft sie)",
    "der CPC schreibt auf Laufwerk %s",
    "Laufwerk %s: die CPC-Datei %s wurde noch geschrieben, als das Programm endete: sie ist nicht auf der Diskette",
    "BASIC-Einspielung fehlgeschlagen: eine Zeile, die BASIC nicht fassen kann (das Protokoll nennt sie)",
    "",
};

// tr_in uses the numeric value of UiLang as the index here, so the order must follow the enum:
// English at 0, French at 1, Spanish at 2, German at 3. A further language needs an entry here, a
// wider range check in tr_in and a case in from_prefix, from_string and to_string.
const char* const* const kTables[] = {TABLE_EN, TABLE_FR, TABLE_ES, TABLE_DE};

// Compares the first two characters of a locale name and ignores the rest, so "fr_FR.UTF-8",
// "fr_CA" and plain "fr" all give French. The comparison is case-sensitive, unlike from_string:
// "FR" gives English here. v must not be null; detect_from_env checks that before the call. A
// one-letter string is no problem, as strncmp stops at its terminator.
UiLang from_prefix(const char* v) {
    if (std::strncmp(v, "fr", 2) == 0) return UI_FR;
    if (std::strncmp(v, "es", 2) == 0) return UI_ES;
    if (std::strncmp(v, "de", 2) == 0) return UI_DE;
    // English is both the answer for "en_GB" and the fallback for names without a table, such as
    // "C", "POSIX" or "it_IT".
    return UI_EN;
}

}  // namespace

namespace I18n {

// Takes effect from the next tr() call. Texts fetched earlier are pointers into the old language's
// table, so a message already on display keeps its language until it is fetched again. The value
// is stored unchecked; tr_in copes with one outside the tables by using English.
void set_language(UiLang lang) { g_lang = lang; }
UiLang language() { return g_lang; }

// Works out a language from the environment without making it current; the caller passes the
// result to set_language if it wants it.
UiLang detect_from_env() {
    const char* v = std::getenv("LANG");
    // LANGUAGE is consulted when LANG is unset or empty, not when LANG names a language without a
    // table: LANG=it_IT with LANGUAGE=fr gives English. LANGUAGE may hold a list such as "es:fr";
    // from_prefix looks at its first two characters, so the first entry decides.
    if (!v || !*v) v = std::getenv("LANGUAGE");
    // Tested again because LANGUAGE may be unset or empty too, and from_prefix cannot take a null
    // pointer.
    if (!v || !*v) return UI_EN;
    return from_prefix(v);
}

// Matches the whole name, ignoring case: "FR" and "fr" give French, but "fr_FR" gives English, so
// locale names belong with from_prefix. Null, "en" and unknown names give the same result, which
// means a caller cannot tell from it that a name was not recognised.
UiLang from_string(const char* name) {
    if (!name) return UI_EN;
    if (strcasecmp(name, "fr") == 0) return UI_FR;
    if (strcasecmp(name, "es") == 0) return UI_ES;
    if (strcasecmp(name, "de") == 0) return UI_DE;
    return UI_EN;
}

// Gives the lower-case codes that from_string accepts, so a language written out with this and
// read back comes out the same. The pointer is to a string literal and must not be freed.
const char* to_string(UiLang lang) {
    switch (lang) {
        case UI_FR: return "fr";
        case UI_ES: return "es";
        case UI_DE: return "de";
        // Covers UI_EN and values outside the enum, in line with the English fallback of tr_in.
        default: return "en";
    }
}

// Looks the text up in the current language at the time of the call. The result points to a
// literal that lives as long as the program, so it may be kept, and a later set_language does not
// alter it.
const char* tr(int id) { return tr_in(g_lang, id); }

// Looks a text up in a given language without touching the current one. Ids outside the tables
// give an empty string rather than null, so callers can append or print the result without a
// check.
const char* tr_in(UiLang lang, int id) {
    // The test is > and not >= because the tables have MSG_COUNT + 1 slots: id MSG_COUNT is valid
    // and reaches the empty string that closes them.
    if (id < 0 || id > MSG_COUNT) return "";
    const int l = static_cast<int>(lang);
    // The bound 3 is the last index of kTables and has to grow with it. A value outside 0 to 3,
    // for example one cast from a bad number, falls back to English instead of reading past the
    // array.
    const char* const* table = (l >= 0 && l <= 3) ? kTables[l] : TABLE_EN;
    return table[id];
}

std::string fill(const char* text, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    // A null text is treated as empty and gives an empty result. The loop walks the template and
    // not the output, so a file name that itself contains "%s" is inserted as it is and does not
    // use up the next argument.
    for (const char* p = text ? text : ""; *p; p++) {
        // Reading p[1] stays inside the string: p[0] is not the terminator here, so p[1] is at
        // worst the terminator itself. There is no escape for a literal "%s"; in "%%s" the first
        // percent sign is copied and the rest is replaced.
        if (p[0] == '%' && p[1] == 's') {
            // With too few arguments the mark is dropped and nothing takes its place, so "missing:
            // %s" with an empty list gives "missing: ". Arguments left over at the end are
            // ignored.
            if (next != args.end()) out += *next++;
            // Steps over the percent sign; the loop's own increment then steps over the "s".
            // Without this line the "s" would be copied after the argument.
            p++;
        } else {
            // Copying byte by byte keeps accented letters whole, because the bytes of a multi-byte
            // UTF-8 character are all 0x80 or above and cannot be mistaken for a percent sign.
            out += *p;
        }
    }
    return out;
}

}  // namespace I18n
