#include "FeatureLayer/StyleScript.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <exception>

#include <lua5.1/lua.hpp>

#include "FeatureLayer/CStyleValue.h"
#include "platform/text/Utf16.h"

namespace {

// What the running evaluation of this thread reads through Field.
thread_local StyleAttributeMap *t_attributes = nullptr;
// An error of a field conversion, carried across Lua to the caller.
thread_local std::exception_ptr t_fieldError;

// Registry keys of the sandbox's shared tables.
const char kChunkCache[] = "orbelune.chunks";
const char kEnvironmentMeta[] = "orbelune.envmeta";
// Compiled chunks kept before the cache is emptied.
constexpr size_t kMaxCachedChunks = 512;

const char *const kSafeBaseFunctions[] = {"assert", "error",  "ipairs",   "next",
                                          "pairs",  "pcall",  "rawequal", "rawget",
                                          "select", "tonumber", "tostring", "type",
                                          "unpack", "xpcall", "_VERSION"};
const char *const kLibraries[] = {"string", "table", "math"};

void BudgetHook(lua_State *state, lua_Debug *) {
    // From now on every instruction fails, so a script that catches the
    // error with pcall cannot go on.
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "instruction budget exhausted");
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

// string.find also searches plainly (a true fourth argument), which is linear.
int BoundedFind(lua_State *state) {
    return lua_toboolean(state, 4) ? CallOriginal(state) : BoundedPatternCall(state);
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
    static void *Allocate(void *self, void *block, size_t oldSize, size_t newSize) {
        auto *allocation = static_cast<Allocation *>(self);
        if (newSize == 0) {
            std::free(block);
            allocation->used -= oldSize;
            return nullptr;
        }
        // Shrinking never fails (Lua relies on it).
        if (newSize > oldSize && allocation->used - oldSize + newSize > kMemoryCap)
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
    return true;
}

void LuaScriptState::Close() {
    if (m_state)
        lua_close(m_state);
    m_state = nullptr;
}

// Pushes the compiled chunk (cached by its text); false, nothing pushed, for
// a chunk that does not compile.
bool LuaScriptState::PushCompiled(const std::string &chunk) {
    lua_State *L = m_state;
    lua_getfield(L, LUA_REGISTRYINDEX, kChunkCache);
    lua_pushlstring(L, chunk.data(), chunk.size());
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_remove(L, -2);
        return true;
    }
    const bool knownBad = lua_isboolean(L, -1);
    lua_pop(L, 1);
    if (knownBad) {
        lua_pop(L, 1);
        return false;
    }
    if (m_cachedChunks >= kMaxCachedChunks) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kChunkCache);
        m_cachedChunks = 0;
    }
    const bool compiled =
        luaL_loadbuffer(L, chunk.data(), chunk.size(), "=style") == 0;
    if (!compiled) {
        lua_pop(L, 1);
        lua_pushboolean(L, 0);
    }
    lua_pushlstring(L, chunk.data(), chunk.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    ++m_cachedChunks;
    if (!compiled) {
        lua_pop(L, 2);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

namespace {

struct Run {
    LuaScriptState *sandbox;
    const std::string *chunk;
    std::string *result;
    bool hasResult = false;
};

} // namespace

// Everything that allocates runs under protection: a state near its memory
// cap must fail the run, never end the process through Lua's panic.
int LuaScriptState::RunProtected(lua_State *L) {
    Run &run = *static_cast<Run *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (!run.sandbox->PushCompiled(*run.chunk))
        return 0;
    // A fresh global table for this run, reading through to the shared one.
    lua_createtable(L, 0, 2);
    lua_getfield(L, LUA_REGISTRYINDEX, kEnvironmentMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    lua_pushvalue(L, -1);
    lua_setfenv(L, 1); // the function at index 1
    lua_insert(L, 1);  // globals at 1, function at 2
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
    const int status = lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    if (status != 0)
        return 0;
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
    if (!m_state)
        return nullptr;
    Run run{this, &chunk, &m_result};
    const int status = lua_cpcall(m_state, &LuaScriptState::RunProtected, &run);
    lua_settop(m_state, 0);
    lua_sethook(m_state, nullptr, 0, 0);
    // A run that failed may leave much garbage (a string grown to the cap):
    // shed it before the next run needs the room.
    if ((status != 0 || !run.hasResult) && m_allocation->used > kMemoryCap / 4)
        lua_gc(m_state, LUA_GCCOLLECT, 0);
    return status == 0 && run.hasResult ? m_result.c_str() : nullptr;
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
    if (t_fieldError) {
        std::exception_ptr error = t_fieldError;
        t_fieldError = nullptr;
        std::rethrow_exception(error);
    }
}
