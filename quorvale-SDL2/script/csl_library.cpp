// Standard library functions of scripts in the engine's own forms. The table functions keep the
// results and the errors of Lua 5.4's, and look at the abort flag every few hundred elements (a
// table whose __len says 2^62 is otherwise shifted for ever); load reads its text in pieces;
// os.date makes a long format piece by piece. Lua errors and yields leave these functions by
// longjmp: nothing here has a destructor.
#include "script/csl_library.h"

#include <lua.hpp>

#include <climits>
#include <cstring>
#include <ctime>

#include "config/logging.h"
#include "script/csl_script_state.h"

namespace {

// Elements moved or compared between two checks of a long call.
constexpr unsigned kStepsPerCheck = 1024;
// Bytes of a chunk read at a time by load: few, since what Lua's parser does with a piece grows
// with what it read before ("a or b or c..." walks a jump list as long as the chain).
constexpr size_t kLoadPiece = 256;
// Bytes of an os.date format made at a time.
constexpr size_t kDatePiece = 4096;

CslScriptState* state(lua_State* L) { return static_cast<CslScriptState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// A long call and its count of steps.
struct Steps {
    CslLongCall call;
    unsigned count;
};

void step(Steps& s) {
    if (++s.count % kStepsPerCheck == 0) csl_long_call_check(s.call);
}

// ---- load ----

struct Pieces {
    const char* text;
    size_t left;
    CslScriptState* s;
    const CslLongCall* call;
};

const char* read_piece(lua_State* L, void* data, size_t* size) {
    Pieces* p = static_cast<Pieces*>(data);
    if (p->call)
        csl_long_call_check(*p->call, false);
    else if (p->s && p->s->abort_requested.load(std::memory_order_relaxed))
        csl_abort_error(L);
    if (p->left == 0) {
        *size = 0;
        return nullptr;
    }
    const size_t n = p->left < kLoadPiece ? p->left : kLoadPiece;
    const char* at = p->text;
    p->text += n;
    p->left -= n;
    *size = n;
    return at;
}

// load(chunk [, chunkname [, mode [, env]]]), the mode always "t".
int l_load(lua_State* L) {
    CslScriptState* s = state(L);
    size_t len = 0;
    const char* text = lua_tolstring(L, 1, &len);
    if (!text) {
        // A reader function: Lua's own load, whose calls of it pass the engine's hook.
        const bool env = lua_gettop(L) >= 4;
        lua_settop(L, 4);
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushliteral(L, "t");
        if (env) lua_pushvalue(L, 4);
        lua_call(L, env ? 4 : 3, LUA_MULTRET);
        return lua_gettop(L) - 4;
    }
    const int env = lua_isnone(L, 4) ? 0 : 4;
    const char* name = luaL_optstring(L, 2, text);
    const CslLongCall call = csl_long_call(L, s, "load");
    if (csl_load_pieces(L, text, len, name, s, &call) != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env) {
        lua_pushvalue(L, env);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// ---- table ----

constexpr int TAB_R = 1;
constexpr int TAB_W = 2;
constexpr int TAB_L = 4;
constexpr int TAB_RW = TAB_R | TAB_W;

bool check_field(lua_State* L, const char* key, int n) {
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

// A table, or a value whose metatable has the metamethods the function needs.
void check_table(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & TAB_R) || check_field(L, "__index", ++n)) &&
        (!(what & TAB_W) || check_field(L, "__newindex", ++n)) && (!(what & TAB_L) || check_field(L, "__len", ++n))) {
        lua_pop(L, n);
    } else {
        luaL_checktype(L, arg, LUA_TTABLE);
    }
}

lua_Integer length_of(lua_State* L, int arg, int what) {
    check_table(L, arg, what | TAB_L);
    return luaL_len(L, arg);
}

int l_insert(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.insert"), 0};
    const lua_Integer e = luaL_intop(+, length_of(L, 1, TAB_RW), 1);  // first empty element
    lua_Integer pos;
    switch (lua_gettop(L)) {
        case 2: pos = e; break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                          "position out of bounds");
            for (lua_Integer i = e; i > pos; i--) {
                lua_geti(L, 1, i - 1);
                lua_seti(L, 1, i);
                step(st);
            }
            break;
        }
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int l_remove(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.remove"), 0};
    const lua_Integer size = length_of(L, 1, TAB_RW);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)  // Lua 5.4.4 names the argument #1 here
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, pos);
    for (; pos < size; pos++) {
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
        step(st);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

int l_move(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.move"), 0};
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;  // the destination
    check_table(L, 1, TAB_R);
    check_table(L, tt, TAB_W);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
                step(st);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
                step(st);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

// Quicksort on the table at index 1, the order function (or nil) at index 2; the same checks
// and errors as Lua's.
using Index = unsigned int;
// Intervals from this size on take a pivot of their middle half chosen by the run's random
// number, once a partition came out lopsided.
constexpr Index kRandomPivotFrom = 100;

struct Sort {
    lua_State* L;
    Steps steps;
    unsigned random;
};

// a[i] < a[j], for the values at the stack indices a and b (negative).
bool less(Sort& so, int a, int b) {
    step(so.steps);
    lua_State* L = so.L;
    if (lua_isnil(L, 2)) return lua_compare(L, a, b, LUA_OPLT);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    const bool result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

// t[i] = the value on top, t[j] = the one below; both popped.
void set2(lua_State* L, Index i, Index j) {
    lua_seti(L, 1, i);
    lua_seti(L, 1, j);
}

// With the pivot P on the stack and at a[up - 1]: a[lo .. i - 1] <= P <= a[i + 1 .. up], P at
// a[i]; returns i.
Index partition(Sort& so, Index lo, Index up) {
    lua_State* L = so.L;
    Index i = lo;
    Index j = up - 1;
    for (;;) {
        while (lua_geti(L, 1, ++i), less(so, -1, -2)) {
            if (i == up - 1) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        while (lua_geti(L, 1, --j), less(so, -3, -1)) {
            if (j < i) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        if (j < i) {
            lua_pop(L, 1);
            set2(L, up - 1, i);
            return i;
        }
        set2(L, i, j);
    }
}

Index choose_pivot(Sort& so, Index lo, Index up) {
    const Index quarter = (up - lo) / 4;
    so.random = so.random * 1103515245u + 12345u;
    return lo + quarter + (so.random >> 8) % (quarter * 2);
}

void sort_range(Sort& so, Index lo, Index up) {
    lua_State* L = so.L;
    while (lo < up) {
        lua_geti(L, 1, lo);
        lua_geti(L, 1, up);
        if (less(so, -1, -2))
            set2(L, lo, up);
        else
            lua_pop(L, 2);
        if (up - lo == 1) break;
        Index p = (up - lo < kRandomPivotFrom || so.random == 0) ? lo + (up - lo) / 2 : choose_pivot(so, lo, up);
        lua_geti(L, 1, p);
        lua_geti(L, 1, lo);
        if (less(so, -2, -1)) {
            set2(L, p, lo);
        } else {
            lua_pop(L, 1);
            lua_geti(L, 1, up);
            if (less(so, -1, -2))
                set2(L, p, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        lua_geti(L, 1, p);
        lua_pushvalue(L, -1);
        lua_geti(L, 1, up - 1);
        set2(L, p, up - 1);
        p = partition(so, lo, up);
        Index smaller;
        // The shorter side by recursion, the longer one in this loop.
        if (p - lo < up - p) {
            sort_range(so, lo, p - 1);
            smaller = p - lo;
            lo = p + 1;
        } else {
            sort_range(so, p + 1, up);
            smaller = up - p;
            up = p - 1;
        }
        if ((up - lo) / 128 > smaller && so.random == 0) so.random = static_cast<unsigned>(std::time(nullptr)) | 1u;
    }
}

int l_sort(lua_State* L) {
    Sort so{L, Steps{csl_long_call(L, state(L), "table.sort"), 0}, 0};
    const lua_Integer n = length_of(L, 1, TAB_RW);
    if (n > 1) {
        luaL_argcheck(L, n < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_settop(L, 2);
        sort_range(so, 1, static_cast<Index>(n));
    }
    return 0;
}

// ---- string ----

// string.rep(s, n [, sep]), made by doubling what is already made: the same string as Lua's, in a
// few copies however short s is.
int l_rep(lua_State* L) {
    size_t l = 0, lsep = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (l + lsep < l || l + lsep > static_cast<size_t>(INT_MAX) / static_cast<size_t>(n))
        return luaL_error(L, "resulting string too large");
    const size_t unit = l + lsep;
    const size_t total = static_cast<size_t>(n) * l + static_cast<size_t>(n - 1) * lsep;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, total);
    if (total > 0) {
        // One unit (the string and its separator), then the units made so far copied after them.
        std::memcpy(p, s, l);
        if (lsep > 0 && total > l) std::memcpy(p + l, sep, lsep);
        size_t made = unit < total ? unit : total;
        while (made < total) {
            const size_t copy = made < total - made ? made : total - made;
            std::memcpy(p + made, p, copy);
            made += copy;
        }
    }
    luaL_pushresultsize(&b, total);
    return 1;
}

// ---- os ----

// The conversions os.date takes (C99), by length, as Lua 5.4 lists them.
const char* const kDateOptions = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%||EcECExEXEyEYOdOeOHOIOmOMOSOuOUOVOwOWOy";

// Length of the conversion after a '%' at conv (left bytes there); a conversion os.date does not
// take is its error, worded as Lua's (the format's rest from there).
size_t conversion_length(lua_State* L, const char* conv, size_t left) {
    size_t oplen = 1;
    for (const char* option = kDateOptions; *option != '\0' && oplen <= left; option += oplen) {
        if (*option == '|')
            oplen++;
        else if (std::memcmp(conv, option, oplen) == 0)
            return oplen;
    }
    luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", conv));
    return 0;
}

// os.date([format [, time]]): a long format is made piece by piece (never cutting a conversion),
// each piece by Lua's own os.date for the same time.
int l_date(lua_State* L) {
    size_t len = 0;
    const char* fmt = luaL_optlstring(L, 1, "%c", &len);
    if (len <= kDatePiece) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    const CslLongCall call = csl_long_call(L, state(L), "os.date");
    // Every piece for the same time.
    const lua_Integer when = lua_isnoneornil(L, 2) ? static_cast<lua_Integer>(std::time(nullptr)) : luaL_checkinteger(L, 2);
    lua_settop(L, 1);
    lua_pushinteger(L, when);
    const bool utc = fmt[0] == '!';
    const char* at = fmt + (utc ? 1 : 0);
    const char* const end = fmt + len;
    // Every conversion checked first, as Lua does before it writes anything.
    for (const char* p = at; p < end; p++)
        if (*p == '%') p += conversion_length(L, p + 1, static_cast<size_t>(end - p - 1));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (at < end) {
        const char* cut = at;
        while (cut < end && static_cast<size_t>(cut - at) < kDatePiece)
            cut += *cut == '%' ? 1 + conversion_length(L, cut + 1, static_cast<size_t>(end - cut - 1)) : 1;
        // No piece starts with '!' or '*', which would be read as UTC or as "*t" there.
        while (cut < end && (*cut == '!' || *cut == '*')) cut++;
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushstring(L, utc ? "!" : "");
        lua_pushlstring(L, at, static_cast<size_t>(cut - at));
        lua_concat(L, 2);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        luaL_addvalue(&b);
        at = cut;
        csl_long_call_check(call);
    }
    luaL_pushresult(&b);
    return 1;
}

// os.exit([code [, close]]): the script ends at once and the program through its usual end,
// with the exit status asked (true or none 0, false 1).
int l_exit(lua_State* L) {
    CslScriptState* s = state(L);
    int status;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? 0 : 1;
    else
        status = static_cast<int>(luaL_optinteger(L, 1, 0));
    s->exit_asked = true;
    s->exit_status = status;
    s->abort_requested.store(true);
    return csl_abort_now(L, s);
}

// ---- print ----

int l_print_nowait(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_addchar(&b, '\n');
    luaL_pushresult(&b);
    size_t len = 0;
    const char* line = lua_tolstring(L, -1, &len);
    // Standard output: a line it cannot take at once is lost.
    output_terminal().write_line(line, len);
    return 0;
}

// Sets field `name` of the global table `lib` to fn, with the engine and the function it
// replaces (or nil) as upvalues; nothing when the library is not there.
void replace(lua_State* L, CslScriptState* s, const char* lib, const char* name, lua_CFunction fn) {
    if (lib) {
        if (lua_getglobal(L, lib) != LUA_TTABLE) {
            lua_pop(L, 1);
            return;
        }
    } else {
        lua_pushglobaltable(L);
    }
    lua_pushlightuserdata(L, s);
    lua_getfield(L, -2, name);
    lua_pushcclosure(L, fn, 2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

int csl_load_pieces(lua_State* L, const char* text, size_t len, const char* chunk_name, CslScriptState* s,
                    const CslLongCall* call) {
    Pieces p{text, len, s, call};
    return lua_load(L, read_piece, &p, chunk_name, "t");
}

void csl_open_library(lua_State* L, CslScriptState* s) {
    replace(L, s, nullptr, "load", l_load);
    replace(L, s, LUA_TABLIBNAME, "insert", l_insert);
    replace(L, s, LUA_TABLIBNAME, "remove", l_remove);
    replace(L, s, LUA_TABLIBNAME, "move", l_move);
    replace(L, s, LUA_TABLIBNAME, "sort", l_sort);
    replace(L, s, LUA_STRLIBNAME, "rep", l_rep);
    replace(L, s, LUA_OSLIBNAME, "date", l_date);
    if (s->sandboxed)
        replace(L, s, nullptr, "print", l_print_nowait);
    else
        replace(L, s, LUA_OSLIBNAME, "exit", l_exit);
}
