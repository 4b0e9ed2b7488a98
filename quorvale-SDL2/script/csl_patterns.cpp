// Lua's pattern functions (string.find, match, gmatch, gsub) with a matcher that looks at the
// script's abort flag as it works: a pattern that backtracks for ages ends on an abort like a
// loop of Lua code does. Same patterns, same results and the same errors as the standard library.
// A Lua error leaves these functions by longjmp: nothing here has a destructor.
#include "script/csl_patterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

#include "script/csl_script_state.h"

namespace {

constexpr int kMaxCaptures = 32;  // LUA_MAXCAPTURES
// do_match counts down from this and raises "pattern too complex" when it finds zero, so 200
// nested calls pass and the 201st ends the match. It bounds the use of the C stack.
constexpr int kMaxDepth = 200;    // MAXCCALLS of the standard matcher
constexpr const char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Matching steps between two looks at the abort flag.
constexpr unsigned kStepsPerCheck = 1u << 16;

// Both marks are negative, so neither can be taken for a real length, which is zero or more.
constexpr ptrdiff_t CAP_UNFINISHED = -1;
constexpr ptrdiff_t CAP_POSITION = -2;

struct Capture {
    const char* init;
    ptrdiff_t len;
};

// The state of one matching call. The pointers go into strings Lua owns, which must stay reachable
// for as long as this is used. Only capture[0] to capture[level - 1] hold values; the entries
// above are stale.
struct Match {
    const char* src_init;
    const char* src_end;
    // Patterns and subjects may hold zero bytes, so their ends are kept as pointers. Reading the
    // byte at an end is allowed: Lua puts a zero after each string.
    const char* p_end;
    lua_State* L;
    CslScriptState* s;
    CslLongCall call;  // the abort flag, the host's window, a posted script's time
    int depth;
    int level;
    // reprepare leaves this alone, so the short attempts at many starting places add up to a look
    // at the flag.
    unsigned steps;
    Capture capture[kMaxCaptures];
};

// May not return: the check leaves by an error or a jump when the script is aborted or a posted
// script is out of time.
void step(Match* ms) {
    if (++ms->steps % kStepsPerCheck == 0) csl_long_call_check(ms->call);
}

// Takes the digit as a character: '1' becomes index 0, and '0' becomes -1 and is refused. A
// capture still open is refused too, as its length isn't known yet.
int check_capture(Match* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// Finds the innermost open capture by going down from the newest. In "(a(b)c)" the first ')'
// closes index 1; at the second, index 1 has its length and index 0 is returned.
int capture_to_close(Match* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just after one pattern item (a character, an escape or a bracket set), where a
// repetition suffix may stand. p must be before p_end.
const char* class_end(Match* ms, const char* p) {
    if (*p++ == kEscape) {
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (*(p - 1) == '[') {
        if (*p == '^') p++;
        // The first character of the set is consumed before any test for ']', so "[]a]" is a set
        // of ']' and 'a'.
        do {  // look for a ']'
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->p_end) p++;  // skip escapes (e.g. '%]')
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

// c must be 0 to 255, as the ctype functions require. A letter that names no class, or
// punctuation, stands for itself: "%." matches only a dot.
bool match_class(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'g': res = std::isgraph(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = c == 0; break;  // the old name of "\0", still taken
        default: return cl == c;
    }
    // An upper-case class letter is the complement: 'D' takes whatever 'd' refuses.
    if (std::isupper(cl)) res = !res;
    return res;
}

// p is at the '[' and ec at the closing ']'. sig is the answer for a character found in the set,
// so "[^" only turns both answers round.
bool match_bracket_class(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;  // skip the '^'
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (match_class(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            // In "[a-z]" p goes from 'a' to 'z' and p - 2 is the lower bound. A '-' just before
            // the ']' makes no range, since p + 2 is then ec, and counts as a plain character.
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// Tests one subject character against the item from p to ep. At the subject's end it fails even
// for '.', which is what stops the loops of max_expand and min_expand.
bool single_match(Match* ms, const char* s, const char* p, const char* ep) {
    if (s >= ms->src_end) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.': return true;
        case kEscape: return match_class(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return match_bracket_class(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* do_match(Match* ms, const char* s, const char* p);

// p is at the two delimiters after "%b". For "%b()" on "(a(b)c)d" cont goes 1, 2, 1, 0 and the
// result points at 'd'.
const char* match_balance(Match* ms, const char* s, const char* p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p) return nullptr;
    const int b = *p, e = *(p + 1);
    int cont = 1;
    while (++s < ms->src_end) {
        step(ms);
        // The closing delimiter is tested first, so when both delimiters are the same character,
        // the next one closes instead of nesting.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Counts the longest run, then gives back one character at a time until the rest of the pattern,
// after the suffix at ep, matches. With "a*a" on "aaa" the run of 3 leaves nothing for the last
// 'a'; the run of 2 succeeds.
const char* max_expand(Match* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep)) {
        step(ms);
        i++;
    }
    // Tries with the longest run, then shorter ones.
    while (i >= 0) {
        step(ms);
        const char* res = do_match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// The opposite order to max_expand: the rest of the pattern is tried first, and one more character
// is taken only when it fails.
const char* min_expand(Match* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        step(ms);
        const char* res = do_match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (single_match(ms, s, p, ep))
            s++;
        else
            return nullptr;
    }
}

// The level goes up before the rest is matched, because the rest contains the ')' that closes this
// capture. what is CAP_POSITION for "()", which needs no closing.
const char* start_capture(Match* ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = do_match(ms, s, p);
    // Deeper calls that failed have already undone their own captures, so one decrement restores
    // the level.
    if (res == nullptr) ms->level--;  // undo the capture
    return res;
}

const char* end_capture(Match* ms, const char* s, const char* p) {
    const int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = do_match(ms, s, p);
    // Open again, so that another attempt can close it elsewhere. With "(a*)a" on "aa" the capture
    // first closes at length 2, the last 'a' fails, and it closes again at length 1.
    if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

// Matches the text of an earlier capture again. A position capture has a negative length, which
// becomes a huge size_t here and so never matches.
const char* match_capture(Match* ms, const char* s, int l) {
    l = check_capture(ms, l);
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Returns the end of the match, or null. Plain items move s and p on within the loop; only
// captures, repetitions and '?' recurse, so a long pattern of plain characters uses one level of
// depth. Every ordinary way out goes through done, which gives the level back; an error skips
// that, and reprepare sets the depth anew.
const char* do_match(Match* ms, const char* s, const char* p) {
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    step(ms);
    while (p != ms->p_end) {
        switch (*p) {
            case '(':
                s = *(p + 1) == ')' ? start_capture(ms, s, p + 2, CAP_POSITION)
                                    : start_capture(ms, s, p + 1, CAP_UNFINISHED);
                goto done;
            case ')':
                s = end_capture(ms, s, p + 1);
                goto done;
            case '$':
                if ((p + 1) != ms->p_end) goto dflt;  // '$' not at the end: a plain character
                s = (s == ms->src_end) ? s : nullptr;
                goto done;
            case kEscape:
                switch (*(p + 1)) {
                    case 'b':
                        s = match_balance(ms, s, p + 2);
                        if (s != nullptr) {
                            // Past '%', 'b' and the two delimiters.
                            p += 4;
                            continue;
                        }
                        goto done;
                    case 'f': {
                        p += 2;
                        if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char* ep = class_end(ms, p);
                        // Both edges of the subject count as a zero byte. The start is src_init,
                        // not where the search began, so a search from a later place still sees
                        // the character before it. "%f[%w]" on " hi" passes at 'h': the space is
                        // outside the set and 'h' inside.
                        const int previous = (s == ms->src_init) ? '\0' : static_cast<unsigned char>(*(s - 1));
                        const int current = (s < ms->src_end) ? static_cast<unsigned char>(*s) : '\0';
                        if (!match_bracket_class(previous, p, ep - 1) && match_bracket_class(current, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        goto done;
                    }
                    case '0': case '1': case '2': case '3': case '4':
                    case '5': case '6': case '7': case '8': case '9':
                        s = match_capture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (s != nullptr) {
                            p += 2;
                            continue;
                        }
                        goto done;
                    default: goto dflt;
                }
            default:
            dflt: {
                const char* ep = class_end(ms, p);
                if (!single_match(ms, s, p, ep)) {
                    // The item doesn't match here, but these suffixes allow none of it, so
                    // matching goes on after the suffix. '+' is absent as it needs at least one.
                    if (*ep == '*' || *ep == '?' || *ep == '-') {  // accept empty
                        p = ep + 1;
                        continue;
                    }
                    s = nullptr;
                } else {
                    switch (*ep) {
                        case '?': {
                            // Tried with the character first; if the rest then fails, the loop
                            // goes on without it, at the same s.
                            const char* res = do_match(ms, s + 1, ep + 1);
                            if (res != nullptr) {
                                s = res;
                            } else {
                                p = ep + 1;
                                continue;
                            }
                            break;
                        }
                        // One character has already matched, so the expansion starts after it and
                        // may add none.
                        case '+': s = max_expand(ms, s + 1, p, ep); break;
                        case '*': s = max_expand(ms, s, p, ep); break;
                        case '-': s = min_expand(ms, s, p, ep); break;
                        default:
                            s++;
                            p = ep;
                            continue;
                    }
                }
                goto done;
            }
        }
    }
done:
    ms->depth++;
    return s;
}

// Gives capture i as a pointer and a length. Without any captures, index 0 is the whole match from
// s to e. For a position capture it pushes the 1-based position on the Lua stack and sets the
// length to CAP_POSITION, so a caller must look for that mark before using the length.
const char* get_one_capture(Match* ms, int i, const char* s, const char* e, size_t* cap_len) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        *cap_len = static_cast<size_t>(e - s);
        return s;
    }
    const ptrdiff_t capl = ms->capture[i].len;
    *cap_len = static_cast<size_t>(capl);
    // A pattern such as "(a" can match to its end with the capture still open; that shows only
    // when the capture is read.
    if (capl == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
    if (capl == CAP_POSITION) lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
    return ms->capture[i].init;
}

void push_one_capture(Match* ms, int i, const char* s, const char* e) {
    size_t len;
    const char* cap = get_one_capture(ms, i, s, e, &len);
    if (static_cast<ptrdiff_t>(len) != CAP_POSITION) lua_pushlstring(ms->L, cap, len);
}

// Returns how many values it pushed. string.find passes a null s, so a pattern without captures
// adds nothing to its two positions.
int push_captures(Match* ms, const char* s, const char* e) {
    const int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_one_capture(ms, i, s, e);
    return nlevels;
}

// strpbrk and strlen stop at a zero byte, so the pattern is searched piece by piece. For "a\0b",
// of length 3, upto goes 0, 2, 4 and the loop ends.
bool no_specials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false;
        upto += std::strlen(p + upto) + 1;  // may have more after a \0
    } while (upto <= l);
    return true;
}

// The first place of s2 in s1, in time linear in their lengths (memmem), however they repeat.
const char* mem_find(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    return static_cast<const char*>(memmem(s1, l1, s2, l2));
}

// Turns a Lua position into one counted from 1. With length 5, -1 gives 5, while -5, -9 and 0 give
// 1. A position past the end comes back unchanged, and the callers test for it.
size_t pos_relative(lua_Integer pos, size_t len) {
    if (pos > 0) return static_cast<size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<size_t>(pos) + 1;
}

CslScriptState* state(lua_State* L) { return static_cast<CslScriptState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Sets what stays the same over all attempts of a call. The level isn't set here: reprepare has to
// run before each do_match.
void prepare(Match* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp, const char* name) {
    ms->L = L;
    ms->s = state(L);
    // A posted script's time starts here, once for all the starting places tried.
    ms->call = csl_long_call(L, ms->s, name);
    ms->depth = kMaxDepth;
    ms->steps = 0;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
}

void reprepare(Match* ms) {
    ms->level = 0;
    ms->depth = kMaxDepth;
}

int find_aux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = pos_relative(luaL_optinteger(L, 3, 1), ls) - 1;
    // init equal to ls is allowed: an empty pattern matches at the end, so find("abc", "", 4)
    // gives 4 and 3.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || no_specials(p, lp))) {
        const char* s2 = mem_find(s + init, ls - init, p, lp);
        if (s2) {
            // Lua's positions count from 1 and include the last character: "cd" in "abcd" is at
            // offset 2 and gives 3 and 4.
            lua_pushinteger(L, (s2 - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((s2 - s) + lp));
            return 2;
        }
    } else {
        Match ms;
        const char* s1 = s + init;
        const bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--;
        }
        prepare(&ms, L, s, ls, p, lp, find ? "string.find" : "string.match");
        // Each start is tried in turn, src_end included, so that a pattern which can match nothing
        // still matches at the end. An anchored pattern gets one attempt.
        do {
            reprepare(&ms);
            const char* res = do_match(&ms, s1, p);
            if (res != nullptr) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, res - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    luaL_pushfail(L);
    return 1;
}

int l_find(lua_State* L) { return find_aux(L, true); }
int l_match(lua_State* L) { return find_aux(L, false); }

// Kept in a userdata between the iterator's calls. src is where the next search starts and
// lastmatch is the end of the match given last.
struct GMatchState {
    const char* src;
    const char* p;
    const char* lastmatch;
    Match ms;
};

int gmatch_aux(lua_State* L) {
    GMatchState* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(4)));
    // The iterator may be called from another coroutine than the one that made it, so errors and
    // results must go to the current one. The new call record also gives each step its own time.
    gm->ms.L = L;
    gm->ms.call = csl_long_call(L, gm->ms.s, "string.gmatch");
    for (const char* src = gm->src; src <= gm->ms.src_end; src++) {
        reprepare(&gm->ms);
        const char* e = do_match(&gm->ms, src, gm->p);
        // An empty match just where the last one ended is passed over. "%a*" on "ab c" gives "ab",
        // refuses the empty match at offset 2, then gives "c".
        if (e != nullptr && e != gm->lastmatch) {
            gm->src = gm->lastmatch = e;
            return push_captures(&gm->ms, src, e);
        }
    }
    return 0;
}

int l_gmatch(lua_State* L) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = pos_relative(luaL_optinteger(L, 3, 1), ls) - 1;
    lua_settop(L, 2);  // keeps the subject and the pattern alive with the iterator
    GMatchState* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
    // One past the end at most: the iterator's loop then doesn't run and its first call returns
    // nothing.
    const size_t start = init > ls ? ls + 1 : init;
    prepare(&gm->ms, L, s, ls, p, lp, "string.gmatch");
    gm->src = s + start;
    // A leading '^' isn't taken off here, so do_match compares it as a plain character.
    gm->p = p;
    gm->lastmatch = nullptr;
    // Upvalues: the engine, the subject, the pattern, the iterator's state.
    lua_pushvalue(L, lua_upvalueindex(1));
    // The engine goes below the other three, which puts the iterator's state at index 4, where
    // gmatch_aux looks for it.
    lua_insert(L, 1);
    lua_pushcclosure(L, gmatch_aux, 4);
    return 1;
}

// Copies the replacement string to the buffer with its escapes filled in: "%%" is a percent sign,
// "%0" the whole match and "%1" to "%9" the captures. A '%' at the very end meets the string's
// closing zero and is refused.
void add_s(Match* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    lua_State* L = ms->L;
    const char* news = lua_tolstring(L, 3, &l);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(news, kEscape, l))) != nullptr) {
        luaL_addlstring(b, news, static_cast<size_t>(p - news));
        p++;  // skip the escape
        if (*p == kEscape) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            size_t cap_len;
            const char* cap = get_one_capture(ms, *p - '1', s, e, &cap_len);
            // get_one_capture has pushed the position as a number; luaL_addvalue takes it off the
            // stack.
            if (static_cast<ptrdiff_t>(cap_len) == CAP_POSITION)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, cap_len);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
        // For "a%1b" l goes from 4 to 1 and news moves on to "b".
        l -= static_cast<size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// The table lookup as a function, so that csl_long_call_back can call it with the table and the
// key.
int op_gettable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// False when the match is kept as it was (the replacement gave false or nil). The replacement
// function, and the __index of a replacement table, are the script's own code: in a posted
// script their time counts in the call's half second.
bool add_value(Match* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = push_captures(ms, s, e);
            csl_long_call_back(ms->call, n, 1);
            break;
        }
        case LUA_TTABLE:
            // Only a metatable can make the lookup run code of the script, so a plain table is
            // read directly.
            if (ms->s && ms->s->sandboxed && lua_getmetatable(L, 3)) {
                lua_pop(L, 1);
                lua_pushcfunction(L, op_gettable);
                lua_pushvalue(L, 3);
                push_one_capture(ms, 0, s, e);
                csl_long_call_back(ms->call, 2, 1);
            } else {
                push_one_capture(ms, 0, s, e);
                lua_gettable(L, 3);
            }
            break;
        default:
            add_s(ms, b, s, e);
            return true;
    }
    if (!lua_toboolean(L, -1)) {
        // Off the stack before the buffer is used: the buffer functions may keep a value of their
        // own there and need the top as they left it.
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1)) != 0;
    luaL_addvalue(b);
    return true;
}

int l_gsub(lua_State* L) {
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastmatch = nullptr;
    const int tr = lua_type(L, 3);
    // An empty pattern can match before each character and at the end, so the default never cuts a
    // result short: gsub("abc", "", "-") makes 4 replacements and gives "-a-b-c-".
    const lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = (*p == '^');
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    Match ms;
    prepare(&ms, L, src, srcl, p, lp, "string.gsub");
    while (n < max_s) {
        reprepare(&ms);
        const char* e = do_match(&ms, src, p);
        // As in gmatch_aux, an empty match at the end of the last one doesn't count: "%w*" on
        // "abc" replaces once. The character at src is then copied as it is, which also makes sure
        // the loop moves on.
        if (e != nullptr && e != lastmatch) {
            n++;
            // add_value stands first, so it still runs once changed is true.
            changed = add_value(&ms, &b, src, e, tr) || changed;
            src = lastmatch = e;
        } else if (src < ms.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    // With every match kept as it was, the subject itself is returned and the buffer is dropped; n
    // still counts those matches.
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

// Call it after the string library is open; without a string table it does nothing. Each function
// holds s as a bare pointer in its first upvalue, so s must outlive the Lua state. Methods on
// strings, such as s:find(), use the same table and get these functions too.
void csl_open_patterns(lua_State* L, CslScriptState* s) {
    static const luaL_Reg kFunctions[] = {
        {"find", l_find}, {"match", l_match}, {"gmatch", l_gmatch}, {"gsub", l_gsub}};
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    for (const luaL_Reg& f : kFunctions) {
        lua_pushlightuserdata(L, s);
        lua_pushcclosure(L, f.func, 1);
        lua_setfield(L, -2, f.name);
    }
    lua_pop(L, 1);
}
