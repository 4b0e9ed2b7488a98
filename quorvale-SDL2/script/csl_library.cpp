// Standard library functions of scripts in the engine's own forms. The table functions keep the
// results and the errors of Lua 5.4's, and look at the abort flag every few hundred elements (a
// table whose __len says 2^62 is otherwise shifted for ever); the string functions that walk a
// long string byte by byte look at it every megabyte; load reads its text in pieces; os.date
// makes a long format piece by piece; os.execute and io.popen run their command in a process
// group of its own, waited for while the flag is looked at. Lua errors and yields leave these
// functions by longjmp: nothing here has a destructor.
#include "script/csl_library.h"

#include <lua.hpp>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "config/child_process.h"
#include "config/logging.h"
#include "script/csl_io.h"
#include "script/csl_script_state.h"

namespace {

// Elements moved or compared between two checks of a long call.
constexpr unsigned kStepsPerCheck = 1024;
// Bytes of a chunk read at a time by load: few, since what Lua's parser does with a piece grows
// with what it read before ("a or b or c..." walks a jump list as long as the chain).
constexpr size_t kLoadPiece = 256;
// Bytes of an os.date format made at a time.
constexpr size_t kDatePiece = 4096;
// Bytes of a string walked (mapped, counted, compared) between two checks of a long call.
constexpr size_t kBytesPerCheck = 1u << 20;

CslScriptState* state(lua_State* L) { return static_cast<CslScriptState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// A long call and its count of steps, and of the bytes its steps walked (string comparisons);
// whether its table accesses run through callbacks (table_callbacks).
struct Steps {
    CslLongCall call;
    unsigned count;
    size_t bytes = 0;
    bool callbacks = false;
};

void step(Steps& s) {
    if (++s.count % kStepsPerCheck == 0) csl_long_call_check(s.call);
}

void step_bytes(Steps& s, size_t n) {
    s.bytes += n;
    if (s.bytes >= kBytesPerCheck) {
        s.bytes = 0;
        csl_long_call_check(s.call);
    }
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

// A chunk's reader function, called by a posted script's load: its time counts in the load's.
// Upvalues: the engine, the reader, the load's start.
int timed_reader(lua_State* L) {
    const CslLongCall call{static_cast<CslScriptState*>(lua_touserdata(L, lua_upvalueindex(1))), L, "load",
                           static_cast<int64_t>(lua_tointeger(L, lua_upvalueindex(3)))};
    lua_pushvalue(L, lua_upvalueindex(2));
    csl_long_call_back(call, 0, 1);
    return 1;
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
        if (s->sandboxed && lua_isfunction(L, 1)) {
            const CslLongCall call = csl_long_call(L, s, "load");
            lua_pushlightuserdata(L, s);
            lua_pushvalue(L, 1);
            lua_pushinteger(L, static_cast<lua_Integer>(call.start_ns));
            lua_pushcclosure(L, timed_reader, 3);
            lua_replace(L, 1);
        }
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

// In a script sent to the debug server, a value with a metatable may run the script's own code
// on every access (__index, __newindex, __len, __lt): the function's accesses to it are then
// callbacks of the long call (csl_long_call_back), so that their time counts in its half second.
bool table_callbacks(const CslLongCall& call, int idx) {
    if (!call.s || !call.s->sandboxed || !lua_getmetatable(call.L, idx)) return false;
    lua_pop(call.L, 1);
    return true;
}

int op_geti(lua_State* L) {
    lua_geti(L, 1, lua_tointeger(L, 2));
    return 1;
}

int op_seti(lua_State* L) {
    lua_seti(L, 1, lua_tointeger(L, 2));
    return 0;
}

int op_len(lua_State* L) {
    lua_len(L, 1);
    return 1;
}

int op_lt(lua_State* L) {
    lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
    return 1;
}

// op (op_geti, op_seti) called back over t[i], with the `carried` values on top of the stack
// (the value a set stores) after t and i; `results` results.
void element_back(Steps& st, lua_CFunction op, int t, lua_Integer i, int carried, int results) {
    lua_State* L = st.call.L;
    t = lua_absindex(L, t);
    lua_pushcfunction(L, op);
    lua_pushvalue(L, t);
    lua_pushinteger(L, i);
    if (carried) lua_rotate(L, -3 - carried, -carried);
    csl_long_call_back(st.call, 2 + carried, results);
}

// Pushes t[i] (t at index t).
void get_at(Steps& st, int t, lua_Integer i) {
    if (st.callbacks)
        element_back(st, op_geti, t, i, 0, 1);
    else
        lua_geti(st.call.L, t, i);
}

// t[i] = the value on top, which is popped.
void set_at(Steps& st, int t, lua_Integer i) {
    if (st.callbacks)
        element_back(st, op_seti, t, i, 1, 0);
    else
        lua_seti(st.call.L, t, i);
}

lua_Integer length_of(Steps& st, int arg, int what) {
    lua_State* L = st.call.L;
    check_table(L, arg, what | TAB_L);
    if (!st.callbacks) return luaL_len(L, arg);
    lua_pushcfunction(L, op_len);
    lua_pushvalue(L, arg);
    csl_long_call_back(st.call, 1, 1);
    int is_integer = 0;
    const lua_Integer n = lua_tointegerx(L, -1, &is_integer);
    if (!is_integer) luaL_error(L, "object length is not an integer");
    lua_pop(L, 1);
    return n;
}

int l_insert(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.insert"), 0};
    st.callbacks = table_callbacks(st.call, 1);
    const lua_Integer e = luaL_intop(+, length_of(st, 1, TAB_RW), 1);  // first empty element
    lua_Integer pos;
    switch (lua_gettop(L)) {
        case 2: pos = e; break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                          "position out of bounds");
            for (lua_Integer i = e; i > pos; i--) {
                get_at(st, 1, i - 1);
                set_at(st, 1, i);
                step(st);
            }
            break;
        }
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    set_at(st, 1, pos);
    return 0;
}

int l_remove(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.remove"), 0};
    st.callbacks = table_callbacks(st.call, 1);
    const lua_Integer size = length_of(st, 1, TAB_RW);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)  // Lua 5.4.4 names the argument #1 here
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    get_at(st, 1, pos);
    for (; pos < size; pos++) {
        get_at(st, 1, pos + 1);
        set_at(st, 1, pos);
        step(st);
    }
    lua_pushnil(L);
    set_at(st, 1, pos);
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
    st.callbacks = table_callbacks(st.call, 1) || table_callbacks(st.call, tt);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                get_at(st, 1, f + i);
                set_at(st, tt, t + i);
                step(st);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                get_at(st, 1, f + i);
                set_at(st, tt, t + i);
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

// May run the script's own code (__lt).
bool has_metamethods(int type) { return type == LUA_TTABLE || type == LUA_TUSERDATA; }

// a[i] < a[j], for the values at the stack indices a and b (negative).
bool less(Sort& so, int a, int b) {
    step(so.steps);
    lua_State* L = so.L;
    if (lua_isnil(L, 2)) {
        const int ta = lua_type(L, a), tb = lua_type(L, b);
        // Two strings are compared over their common length (strcoll: slow on long ones).
        if (ta == LUA_TSTRING && tb == LUA_TSTRING) {
            const size_t la = lua_rawlen(L, a), lb = lua_rawlen(L, b);
            step_bytes(so.steps, la < lb ? la : lb);
        }
        if (!so.steps.call.s || !so.steps.call.s->sandboxed || (!has_metamethods(ta) && !has_metamethods(tb)))
            return lua_compare(L, a, b, LUA_OPLT);
        lua_pushcfunction(L, op_lt);
    } else {
        lua_pushvalue(L, 2);
    }
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    csl_long_call_back(so.steps.call, 2, 1);
    const bool result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

// t[i] = the value on top, t[j] = the one below; both popped.
void set2(Sort& so, Index i, Index j) {
    set_at(so.steps, 1, i);
    set_at(so.steps, 1, j);
}

// With the pivot P on the stack and at a[up - 1]: a[lo .. i - 1] <= P <= a[i + 1 .. up], P at
// a[i]; returns i.
Index partition(Sort& so, Index lo, Index up) {
    lua_State* L = so.L;
    Index i = lo;
    Index j = up - 1;
    for (;;) {
        while (get_at(so.steps, 1, ++i), less(so, -1, -2)) {
            if (i == up - 1) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        while (get_at(so.steps, 1, --j), less(so, -3, -1)) {
            if (j < i) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        if (j < i) {
            lua_pop(L, 1);
            set2(so, up - 1, i);
            return i;
        }
        set2(so, i, j);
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
        get_at(so.steps, 1, lo);
        get_at(so.steps, 1, up);
        if (less(so, -1, -2))
            set2(so, lo, up);
        else
            lua_pop(L, 2);
        if (up - lo == 1) break;
        Index p = (up - lo < kRandomPivotFrom || so.random == 0) ? lo + (up - lo) / 2 : choose_pivot(so, lo, up);
        get_at(so.steps, 1, p);
        get_at(so.steps, 1, lo);
        if (less(so, -2, -1)) {
            set2(so, p, lo);
        } else {
            lua_pop(L, 1);
            get_at(so.steps, 1, up);
            if (less(so, -1, -2))
                set2(so, p, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        get_at(so.steps, 1, p);
        lua_pushvalue(L, -1);
        get_at(so.steps, 1, up - 1);
        set2(so, p, up - 1);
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
    so.steps.callbacks = table_callbacks(so.steps.call, 1);
    const lua_Integer n = length_of(so.steps, 1, TAB_RW);
    if (n > 1) {
        luaL_argcheck(L, n < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_settop(L, 2);
        sort_range(so, 1, static_cast<Index>(n));
    }
    return 0;
}

// table.concat(list [, sep [, i [, j]]])
void add_field(Steps& st, luaL_Buffer* b, lua_Integer i) {
    lua_State* L = st.call.L;
    get_at(st, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                   static_cast<lua_Integer>(i));
    luaL_addvalue(b);
}

int l_concat(lua_State* L) {
    Steps st{csl_long_call(L, state(L), "table.concat"), 0};
    st.callbacks = table_callbacks(st.call, 1);
    lua_Integer last = length_of(st, 1, TAB_R);
    size_t lsep = 0;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        add_field(st, &b, i);
        luaL_addlstring(&b, sep, lsep);
        step(st);
    }
    if (i == last) add_field(st, &b, i);
    luaL_pushresult(&b);
    return 1;
}

// ---- string ----

// string.upper, lower and reverse: byte by byte, a megabyte at a time.
template <typename Byte>
int map_bytes(lua_State* L, const char* name, Byte byte) {
    size_t l = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const CslLongCall call = csl_long_call(L, state(L), name);
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, l);
    for (size_t at = 0; at < l;) {
        const size_t end = l - at > kBytesPerCheck ? at + kBytesPerCheck : l;
        for (; at < end; at++) p[at] = byte(s, l, at);
        if (at < l) csl_long_call_check(call);
    }
    luaL_pushresultsize(&b, l);
    return 1;
}

int l_upper(lua_State* L) {
    return map_bytes(L, "string.upper", [](const char* s, size_t, size_t i) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    });
}

int l_lower(lua_State* L) {
    return map_bytes(L, "string.lower", [](const char* s, size_t, size_t i) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    });
}

int l_reverse(lua_State* L) {
    return map_bytes(L, "string.reverse", [](const char* s, size_t l, size_t i) { return s[l - i - 1]; });
}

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
    // Lua reads the format as a C string for "*t" (a NUL may follow): a table, as Lua makes it.
    const char* const t = fmt + (fmt[0] == '!' ? 1 : 0);
    if (len <= kDatePiece || std::strcmp(t, "*t") == 0) {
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
    for (const char *p = at, *look = at + kBytesPerCheck; p < end; p++) {
        if (*p == '%') p += conversion_length(L, p + 1, static_cast<size_t>(end - p - 1));
        if (p >= look) {
            csl_long_call_check(call);
            look = p + kBytesPerCheck;
        }
    }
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

// ---- commands ----

// The command's wait looks at the abort flag and lets the host look at its window.
std::function<bool()> looking(const CslLongCall& call) {
    return [&call] { return csl_long_call_look(call); };
}

// os.execute([command]): the command runs in a process group of its own, which an abort (a stop
// signal, the window closed) ends with the script.
int l_execute(lua_State* L) {
    CslScriptState* s = state(L);
    const char* cmd = luaL_optstring(L, 1, nullptr);
    const char* const argv[] = {"sh", "-c", cmd ? cmd : "exit 0", nullptr};
    int stat = -1;
    errno = 0;
    const pid_t pid = child_start("/bin/sh", argv, nullptr);
    if (pid >= 0) {
        const CslLongCall call = csl_long_call(L, s, "os.execute");
        if (!child_wait(pid, &stat, looking(call))) return csl_abort_now(L, s);
        errno = 0;
    }
    if (!cmd) {
        lua_pushboolean(L, pid >= 0 && stat == 0);
        return 1;
    }
    return luaL_execresult(L, stat);
}

// A file of io.popen: Lua's file handle, and the command behind it.
struct Piped {
    luaL_Stream stream;
    pid_t pid;
    CslScriptState* s;
};

// Its close (f:close(), or the collector): the command is waited for as os.execute waits; on an
// abort its group ends, and the abort is raised as an error (a finalizer may be running).
int piped_close(lua_State* L) {
    Piped* p = static_cast<Piped*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    std::fclose(p->stream.f);
    int stat = -1;
    const CslLongCall call = csl_long_call(L, p->s, "io.popen");
    if (!child_wait(p->pid, &stat, looking(call))) return csl_abort_error(L);
    errno = 0;
    return luaL_execresult(L, stat);
}

// io.popen(command [, mode]): mode "r" reads the command's output, "w" writes its input.
int l_popen(lua_State* L) {
    const char* cmd = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    Piped* p = static_cast<Piped*>(lua_newuserdatauv(L, sizeof(Piped), 0));
    p->stream.f = nullptr;
    p->stream.closef = nullptr;  // closed until the command runs
    luaL_setmetatable(L, LUA_FILEHANDLE);
    luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
    const bool reading = mode[0] == 'r';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return luaL_fileresult(L, 0, cmd);
    const int ours = reading ? fds[0] : fds[1];
    const int theirs = reading ? fds[1] : fds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, theirs, reading ? STDOUT_FILENO : STDIN_FILENO);
    const char* const argv[] = {"sh", "-c", cmd, nullptr};
    const pid_t pid = child_start("/bin/sh", argv, &fa);
    const int err = errno;
    posix_spawn_file_actions_destroy(&fa);
    close(theirs);
    // Read and written in slices that look at the abort flag (a command that never writes, or
    // never reads).
    FILE* f = pid >= 0 ? csl_pipe_stream(ours, mode) : nullptr;
    if (!f) {
        close(ours);
        if (pid >= 0) child_end_group(pid);
        errno = pid >= 0 ? ENOMEM : err;
        return luaL_fileresult(L, 0, cmd);
    }
    p->stream.f = f;
    p->stream.closef = piped_close;
    p->pid = pid;
    p->s = state(L);
    return 1;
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
    replace(L, s, LUA_TABLIBNAME, "concat", l_concat);
    replace(L, s, LUA_STRLIBNAME, "rep", l_rep);
    replace(L, s, LUA_STRLIBNAME, "upper", l_upper);
    replace(L, s, LUA_STRLIBNAME, "lower", l_lower);
    replace(L, s, LUA_STRLIBNAME, "reverse", l_reverse);
    replace(L, s, LUA_OSLIBNAME, "date", l_date);
    if (!s->sandboxed) {
        replace(L, s, LUA_OSLIBNAME, "exit", l_exit);
        replace(L, s, LUA_OSLIBNAME, "execute", l_execute);
        replace(L, s, LUA_IOLIBNAME, "popen", l_popen);
        return;
    }
    replace(L, s, nullptr, "print", l_print_nowait);
}
