#include "FeatureLayer/StyleScript.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include <lua5.1/lua.hpp>

#include "FeatureLayer/CStyleValue.h"
#include "core/LogFile.h"
#include "platform/text/Utf16.h"

namespace {

// What the running evaluation of this thread reads through Field.
thread_local StyleAttributeMap *t_attributes = nullptr;
// An error of a field conversion, carried across Lua to the caller.
thread_local std::exception_ptr t_fieldError;

// Registry keys of the sandbox's shared tables.
const char kChunkCache[] = "orbelune.chunks";
const char kEnvironmentMeta[] = "orbelune.envmeta";
// Compiled chunks, and bytes they hold, kept before the cache is emptied.
// The bytes come on top of the memory cap, so what a script may use never
// depends on the scripts compiled before it.
constexpr size_t kMaxCachedChunks = 512;
constexpr size_t kMaxCachedBytes = size_t(8) << 20;
// What a cached chunk's entry costs beyond its compiled function and its
// key's characters (the key's header, the table slot), a generous guess.
constexpr size_t kCacheEntryOverhead = 64;

const char *const kSafeBaseFunctions[] = {"assert", "error",  "ipairs",   "next",
                                          "pairs",  "pcall",  "rawequal", "rawget",
                                          "select", "tonumber", "tostring", "type",
                                          "unpack", "xpcall", "_VERSION"};
const char *const kLibraries[] = {"string", "table", "math"};

// Steps the library functions below take in C on behalf of the running
// script, where the instruction budget does not reach: a loop of calls, each
// cheap on its own, must still end.
// Counted in byte comparisons, a fraction of a second in all.
thread_local double t_librarySteps = 0;
constexpr double kLibraryStepBudget = 2e8;
// Moving one table element (a read and a write through the table's API)
// costs about as much as this many byte comparisons.
constexpr double kStepsPerElementMove = 20;

void BudgetHook(lua_State *state, lua_Debug *) {
    // From now on every instruction fails, so a script that catches the
    // error with pcall cannot go on.
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "instruction budget exhausted");
}

// Charges `steps` to the running script; past the budget the script fails
// as it does when its instructions run out.
void ChargeLibrarySteps(lua_State *state, double steps) {
    t_librarySteps += steps;
    if (t_librarySteps > kLibraryStepBudget) {
        lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
        luaL_error(state, "instruction budget exhausted");
    }
}

// Calls the library's own function (upvalue 1) with the arguments given.
int CallOriginal(lua_State *state) {
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// string.rep builds its result step by step in C, out of the budget's
// reach: refuse a result larger than the memory cap before it starts.
int SafeRep(lua_State *state) {
    size_t length = 0;
    luaL_checklstring(state, 1, &length);
    const lua_Number count = luaL_checknumber(state, 2);
    if (count >= 1 && (length == 0 || count * lua_Number(length) > lua_Number(LuaScriptState::kMemoryCap)))
        return length == 0 ? (lua_pushliteral(state, ""), 1)
                           : luaL_error(state, "string.rep result too large");
    return CallOriginal(state);
}

// Lua's pattern matcher backtracks in C, out of the budget's reach too: a
// pattern of m bytes with q repetitions (and balances) over a subject of n
// bytes may take about (n + 1)^(q + 1) start-and-backtrack positions, each
// comparing up to m pattern bytes. The bound is generous for the short
// attribute values styles match, and refuses the nested repetitions, or long
// literal patterns, over long subjects that would hold a loader thread for
// hours.
constexpr double kPatternStepBudget = 1e8;
// Whatever the estimate says, no pattern longer than this and no subject
// longer than this is matched: styles match names and short attribute texts.
constexpr size_t kMaxPatternBytes = 1024;
constexpr size_t kMaxSubjectBytes = size_t(1) << 20;

int RepetitionCount(const char *pattern, size_t length) {
    int repetitions = 0;
    bool inSet = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = pattern[i];
        if (c == '%') {
            if (!inSet && i + 1 < length && pattern[i + 1] == 'b')
                ++repetitions;
            ++i;
        } else if (c == '[' && !inSet) {
            inSet = true;
            if (i + 1 < length && pattern[i + 1] == '^')
                ++i;
            if (i + 1 < length && pattern[i + 1] == ']')
                ++i; // a leading ']' is a member of the set
        } else if (c == ']' && inSet) {
            inSet = false;
        } else if (!inSet && (c == '*' || c == '+' || c == '-' || c == '?')) {
            ++repetitions;
        }
    }
    return repetitions;
}

// string.match, gmatch and gsub run only when the pattern's bound fits the
// budget.
int BoundedPatternCall(lua_State *state) {
    size_t subjectLength = 0, patternLength = 0;
    luaL_checklstring(state, 1, &subjectLength);
    const char *pattern = luaL_checklstring(state, 2, &patternLength);
    if (patternLength > kMaxPatternBytes || subjectLength > kMaxSubjectBytes)
        return luaL_error(state, "pattern or subject too long");
    const double steps = std::pow(double(subjectLength) + 1,
                                  double(RepetitionCount(pattern, patternLength)) + 1) *
                         (double(patternLength) + 1);
    if (steps > kPatternStepBudget)
        return luaL_error(state, "pattern too costly for its subject");
    return CallOriginal(state);
}

// The first occurrence of `pattern` in `subject` at or after `from`, in
// time linear in both lengths (Knuth-Morris-Pratt; `border` has room for the
// pattern's length); npos when there is none.
size_t FindLinear(std::string_view subject, size_t from, std::string_view pattern,
                  uint32_t *border) {
    const size_t m = pattern.size();
    if (m == 0)
        return from;
    if (m > subject.size() - from)
        return std::string_view::npos;
    // border[i]: length of the longest proper border of pattern[0..i].
    border[0] = 0;
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = border[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        border[i] = uint32_t(k);
    }
    for (size_t i = from, k = 0; i < subject.size(); ++i) {
        while (k > 0 && subject[i] != pattern[k])
            k = border[k - 1];
        if (subject[i] == pattern[k] && ++k == m)
            return i + 1 - m;
    }
    return std::string_view::npos;
}

// string.find's plain search: Lua's own compares the whole pattern at every
// start, (n - m + 1) * m steps out of the budget's reach (seconds for a
// subject and pattern of a megabyte each). Same results, linear time.
int PlainFind(lua_State *state) {
    size_t subjectLength = 0, patternLength = 0;
    const char *subject = luaL_checklstring(state, 1, &subjectLength);
    const char *pattern = luaL_checklstring(state, 2, &patternLength);
    // The start as Lua reads it: negative counts from the end, clamped.
    lua_Integer init = luaL_optinteger(state, 3, 1);
    if (init < 0)
        init += lua_Integer(subjectLength) + 1;
    init = init > 0 ? init - 1 : 0;
    const size_t from = size_t(init) > subjectLength ? subjectLength : size_t(init);
    ChargeLibrarySteps(state, double(subjectLength - from) + double(patternLength));

    constexpr size_t kBorderOnStack = 256;
    uint32_t onStack[kBorderOnStack];
    uint32_t *border = onStack;
    // A long pattern's table comes from the state's allocator, so it counts
    // against the memory cap, and goes back at once: a loop of searches
    // leaves no garbage behind.
    void *allocatorData = nullptr;
    const lua_Alloc allocate = lua_getallocf(state, &allocatorData);
    const size_t borderBytes = patternLength * sizeof(uint32_t);
    const bool onHeap = patternLength > kBorderOnStack && patternLength <= subjectLength - from;
    if (onHeap) {
        border = static_cast<uint32_t *>(allocate(allocatorData, nullptr, 0, borderBytes));
        if (!border)
            return luaL_error(state, "not enough memory to search");
    }
    const size_t at = FindLinear(std::string_view(subject, subjectLength), from,
                                 std::string_view(pattern, patternLength), border);
    if (onHeap)
        allocate(allocatorData, border, borderBytes, 0);
    if (at == std::string_view::npos) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushinteger(state, lua_Integer(at + 1));
    lua_pushinteger(state, lua_Integer(at + patternLength));
    return 2;
}

// string.find searches plainly when asked to (a true fourth argument) or when
// the pattern has no special character before its first zero byte, as Lua
// decides; otherwise it matches a pattern, bounded as the other pattern calls.
int BoundedFind(lua_State *state) {
    const char *pattern = luaL_checkstring(state, 2);
    if (lua_toboolean(state, 4) || std::strpbrk(pattern, "^$*+?.([%-") == nullptr)
        return PlainFind(state);
    return BoundedPatternCall(state);
}

// table.insert and table.remove move the elements after the position one
// by one in C: charged to the script, so a loop of them at the front of a
// long table ends. A position outside 1..n+1 (1..n for remove) is refused,
// as later Lua versions do: Lua 5.1 would walk from the end of the table
// down to a position of minus two thousand million, untouched by the budget.
int BoundedInsert(lua_State *state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    if (lua_gettop(state) == 3) {
        const lua_Integer end = lua_Integer(lua_objlen(state, 1)) + 1;
        const lua_Integer position = luaL_checkinteger(state, 2);
        luaL_argcheck(state, 1 <= position && position <= end, 2, "position out of bounds");
        ChargeLibrarySteps(state, double(end - position) * kStepsPerElementMove);
    }
    return CallOriginal(state);
}

int BoundedRemove(lua_State *state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    const lua_Integer size = lua_Integer(lua_objlen(state, 1));
    const lua_Integer position = luaL_optinteger(state, 2, size);
    if (1 <= position && position <= size)
        ChargeLibrarySteps(state, double(size - position) * kStepsPerElementMove);
    return CallOriginal(state);
}

// xpcall's handler would run where the error is raised; when the budget's
// hook raised it, Lua runs the handler with hooks off, so a handler that
// loops would never end. The handler runs here after the call has unwound,
// under the budget like everything else (an exhausted budget fails it at
// once), with the error as its argument and its one result returned.
int BudgetedXpcall(lua_State *state) {
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    lua_insert(state, 1); // handler, function
    const int status = lua_pcall(state, 0, LUA_MULTRET, 0);
    // Lua calls no handler for a memory error either.
    if (status != 0 && status != LUA_ERRMEM) {
        lua_pushvalue(state, 1);
        lua_insert(state, -2); // handler, handler, error
        if (lua_pcall(state, 1, 1, 0) != 0) {
            lua_pop(state, 1);
            lua_pushliteral(state, "error in error handling");
        }
    }
    lua_pushboolean(state, status == 0);
    lua_replace(state, 1);
    return lua_gettop(state);
}

// Style scripts that fail are logged once per script text, not once per
// feature: a layer of a million features with a broken script writes one
// record. Remembers a bounded number of texts (by hash); past that it
// starts afresh.
class FailureLog {
public:
    static FailureLog &Instance() {
        static FailureLog log;
        return log;
    }
    void Warn(const std::wstring &script, const std::string &reason) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_reported.size() >= kMaxRemembered)
                m_reported.clear();
            if (!m_reported.insert(std::hash<std::wstring>()(script)).second)
                return;
        }
        constexpr size_t kShownCharacters = 200;
        std::wstring shown = script.substr(0, kShownCharacters);
        if (script.size() > kShownCharacters)
            shown += L"...";
        for (wchar_t &c : shown)
            if (c < L' ')
                c = L' ';
        const std::wstring record =
            L"Style script fails (" + platform::Utf8ToWide(reason) + L"): " + shown;
        g_reportLog.WriteLine(record.c_str(), LogLevelWarn, true);
    }

private:
    static constexpr size_t kMaxRemembered = 4096;
    std::mutex m_mutex;
    std::unordered_set<size_t> m_reported;
};

bool IsBlank(const std::wstring &text) {
    return text.find_first_not_of(L" \t\r\n") == std::wstring::npos;
}

int RefuseWrite(lua_State *state) {
    return luaL_error(state, "library tables are read-only");
}

// A read-only view of the table at the top of the stack, replacing it.
void PushReadOnlyView(lua_State *state) {
    lua_newtable(state);               // view
    lua_createtable(state, 0, 3);      // meta
    lua_pushvalue(state, -3);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, RefuseWrite);
    lua_setfield(state, -2, "__newindex");
    lua_pushliteral(state, "locked");
    lua_setfield(state, -2, "__metatable");
    lua_setmetatable(state, -2);
    lua_remove(state, -2);
}

void OpenLibrary(lua_State *state, lua_CFunction open, const char *name) {
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

} // namespace

struct LuaScriptState::Allocation {
    size_t used = 0;
    // Bytes the chunk cache is charged with; allowed on top of the cap.
    size_t cached = 0;
    static void *Allocate(void *self, void *block, size_t oldSize, size_t newSize) {
        auto *allocation = static_cast<Allocation *>(self);
        if (newSize == 0) {
            std::free(block);
            allocation->used -= oldSize;
            return nullptr;
        }
        // Shrinking never fails (Lua relies on it).
        if (newSize > oldSize &&
            allocation->used - oldSize + newSize > kMemoryCap + allocation->cached)
            return nullptr;
        void *moved = std::realloc(block, newSize);
        if (moved)
            allocation->used = allocation->used - oldSize + newSize;
        return moved;
    }
};

LuaScriptState::LuaScriptState() {
    Open();
}

LuaScriptState::~LuaScriptState() {
    Close();
}

LuaScriptState &LuaScriptState::ForThisThread() {
    thread_local LuaScriptState state;
    return state;
}

bool LuaScriptState::Open() {
    m_allocation = std::make_unique<Allocation>();
    m_state = lua_newstate(&Allocation::Allocate, m_allocation.get());
    if (!m_state)
        return false;
    lua_State *L = m_state;
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);

    // The safe string.rep, also behind the methods of strings.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, SafeRep, 1);
    lua_setfield(L, -2, "rep");
    // The bounded pattern functions.
    for (const char *name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, std::string_view(name) == "find" ? BoundedFind : BoundedPatternCall, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    lua_getglobal(L, LUA_TABLIBNAME);
    lua_getfield(L, -1, "insert");
    lua_pushcclosure(L, BoundedInsert, 1);
    lua_setfield(L, -2, "insert");
    lua_getfield(L, -1, "remove");
    lua_pushcclosure(L, BoundedRemove, 1);
    lua_setfield(L, -2, "remove");
    lua_pop(L, 1);
    // Scripts must not reseed the process's random numbers.
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
    // getmetatable("") must not hand out the string library itself.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_pushliteral(L, "locked");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    // What every run's globals fall back to: the safe base functions, views
    // of the libraries, and Field.
    lua_newtable(L); // shared
    for (const char *name : kSafeBaseFunctions) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    for (const char *name : kLibraries) {
        lua_getglobal(L, name);
        PushReadOnlyView(L);
        lua_setfield(L, -2, name);
    }
    lua_pushcfunction(L, BudgetedXpcall);
    lua_setfield(L, -2, "xpcall");
    lua_pushcfunction(L, LuaField);
    lua_setfield(L, -2, "Field");

    lua_createtable(L, 0, 2); // the metatable of each run's globals
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushliteral(L, "locked");
    lua_setfield(L, -2, "__metatable");
    lua_setfield(L, LUA_REGISTRYINDEX, kEnvironmentMeta);

    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kChunkCache);
    // Nothing of the real globals table stays reachable to scripts.
    lua_newtable(L);
    lua_replace(L, LUA_GLOBALSINDEX);
    m_cachedChunks = 0;
    m_allocation->cached = 0;
    return true;
}

// Leaves the cache table on the stack: a new, empty one when the old one is
// full, its chunks collected before the caller compiles.
void LuaScriptState::PushCacheWithRoomFor(size_t bytes) {
    lua_State *L = m_state;
    if (m_cachedChunks < kMaxCachedChunks && m_allocation->cached + bytes <= kMaxCachedBytes) {
        lua_getfield(L, LUA_REGISTRYINDEX, kChunkCache);
        return;
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kChunkCache);
    m_cachedChunks = 0;
    m_allocation->cached = 0;
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void LuaScriptState::Close() {
    if (m_state)
        lua_close(m_state);
    m_state = nullptr;
}

// Pushes the compiled chunk (cached by its text). A chunk that does not
// compile is remembered as such (its message, for the log) and pushes
// nothing; one that ran out of memory while compiling is not remembered, as
// it may compile another time.
LuaScriptState::Compile LuaScriptState::PushCompiled(const std::string &chunk) {
    lua_State *L = m_state;
    lua_getfield(L, LUA_REGISTRYINDEX, kChunkCache);
    lua_pushlstring(L, chunk.data(), chunk.size());
    lua_rawget(L, -2);
    const int cachedType = lua_type(L, -1);
    lua_remove(L, -2);
    if (cachedType == LUA_TFUNCTION)
        return Compile::Compiled;
    if (cachedType == LUA_TSTRING) {
        m_failure.assign("does not compile: ").append(lua_tostring(L, -1));
        lua_pop(L, 1);
        return Compile::DoesNotCompile;
    }
    lua_pop(L, 1);

    // What compiling allocates is what the cache will hold (with some
    // garbage of the parser, which errs on the generous side): counted with
    // the collector stopped so that no freed garbage of earlier runs hides
    // part of it.
    lua_gc(L, LUA_GCSTOP, 0);
    const size_t before = m_allocation->used;
    const int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=style");
    const size_t cost = m_allocation->used - before + chunk.size() + kCacheEntryOverhead;
    lua_gc(L, LUA_GCRESTART, 0);
    if (status == LUA_ERRMEM) {
        lua_pop(L, 1);
        m_failure = "out of memory";
        return Compile::OutOfMemory;
    }
    if (status != 0)
        m_failure.assign("does not compile: ").append(lua_tostring(L, -1));
    if (cost <= kMaxCachedBytes) {
        PushCacheWithRoomFor(cost); // chunk, cache
        lua_pushlstring(L, chunk.data(), chunk.size());
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        ++m_cachedChunks;
        m_allocation->cached += cost;
    }
    if (status != 0) {
        lua_pop(L, 1);
        return Compile::DoesNotCompile;
    }
    return Compile::Compiled;
}

namespace {

struct Run {
    LuaScriptState *sandbox;
    const std::string *chunk;
    std::string *result;
    bool hasResult = false;
    bool outOfMemory = false;
};

// The message of a failed call at the top of the stack, as the log shows it.
std::string ErrorMessage(lua_State *L, int status) {
    if (status == LUA_ERRMEM)
        return "out of memory";
    if (const char *message = lua_tostring(L, -1))
        return message;
    return std::string("error object is a ") + luaL_typename(L, -1);
}

} // namespace

// Everything that allocates runs under protection: a state near its memory
// cap must fail the run, never end the process through Lua's panic.
int LuaScriptState::RunProtected(lua_State *L) {
    Run &run = *static_cast<Run *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const Compile compiled = run.sandbox->PushCompiled(*run.chunk);
    if (compiled != Compile::Compiled) {
        run.outOfMemory = compiled == Compile::OutOfMemory;
        return 0;
    }
    // A fresh global table for this run, reading through to the shared one.
    lua_createtable(L, 0, 2);
    lua_getfield(L, LUA_REGISTRYINDEX, kEnvironmentMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    lua_pushvalue(L, -1);
    lua_setfenv(L, 1); // the function at index 1
    lua_insert(L, 1);  // globals at 1, function at 2
    t_librarySteps = 0;
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
    const int status = lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    if (status != 0) {
        run.sandbox->m_failure = ErrorMessage(L, status);
        run.outOfMemory = status == LUA_ERRMEM;
        return 0;
    }
    lua_getfield(L, 1, "__r");
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 0;
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    run.result->assign(text, length);
    run.hasResult = true;
    return 0;
}

const char *LuaScriptState::Execute(const std::string &chunk) {
    m_failure.clear();
    if (!m_state)
        return nullptr;
    // Lua collects garbage only as it goes, so a run may meet the cap
    // because of what earlier runs left: a run that ran out of memory runs
    // once more after a full collection, so its outcome is what it would be
    // on a fresh state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_failure.clear();
        Run run{this, &chunk, &m_result};
        const int status = lua_cpcall(m_state, &LuaScriptState::RunProtected, &run);
        if (status != 0) {
            m_failure = ErrorMessage(m_state, status);
            run.outOfMemory = status == LUA_ERRMEM;
        }
        lua_settop(m_state, 0);
        lua_sethook(m_state, nullptr, 0, 0);
        if (status == 0 && run.hasResult)
            return m_result.c_str();
        // A run that failed may leave much garbage (a string grown to the
        // cap): shed it before the next run needs the room.
        if (run.outOfMemory || m_allocation->used - m_allocation->cached > kMemoryCap / 4)
            lua_gc(m_state, LUA_GCCOLLECT, 0);
        if (!run.outOfMemory)
            break;
    }
    return nullptr;
}

int LuaField(lua_State *state) {
    const char *name = lua_tostring(state, 1);
    if (!name || !t_attributes) {
        lua_pushnil(state);
        return 1;
    }
    const auto found = t_attributes->find(platform::Utf8ToWide(name));
    if (found == t_attributes->end()) {
        lua_pushnil(state);
        return 1;
    }
    std::string text;
    try {
        text = platform::WideToUtf8(found->second.ToText());
    } catch (...) {
        t_fieldError = std::current_exception();
        return luaL_error(state, "field value cannot become text");
    }
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

void EvaluateStyleScript(StyleAttributeMap &attributes, CStyleValue &value) {
    t_attributes = &attributes;
    t_fieldError = nullptr;
    const std::string chunk = "__r=" + platform::WideToUtf8(value.m_strScript);
    LuaScriptState &sandbox = LuaScriptState::ForThisThread();
    const char *result = sandbox.Execute(chunk);
    value.m_vtResult = platform::_variant_t(result ? platform::Utf8ToWide(result) : std::wstring());
    if (!result && !sandbox.LastFailure().empty() && !IsBlank(value.m_strScript))
        FailureLog::Instance().Warn(value.m_strScript, sandbox.LastFailure());
    if (t_fieldError) {
        std::exception_ptr error = t_fieldError;
        t_fieldError = nullptr;
        std::rethrow_exception(error);
    }
}
