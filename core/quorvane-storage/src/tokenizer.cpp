// Registration with FTS5 and the three operations FTS5 calls. The cutting of
// one token into pieces lives in segment.cpp, the handing on of the pieces in
// tokenizer_relay.cpp.
#include "quorvane_storage/tokenizer.hpp"

#include <cstdint>
#include <new>

#include <quorvane_support/utf8.hpp>

#include "tokenizer_relay.hpp"
#include "tokenizer_scan.hpp"

namespace quorvane_storage::tokenizer {

using quorvane_support::fail;

namespace {

// What FTS5 holds for one tokenizer instance: the inner unicode61 operations
// and the unicode61 instance, which this wrapper owns. An instance made with
// unicode61's default arguments (every notebook's) scans texts itself
// through the table learned from unicode61; `ascii` is null otherwise.
struct Wrapper {
    int (*create)(void*, const char**, int, Fts5Tokenizer**);
    void (*destroy)(Fts5Tokenizer*);
    int (*tokenize)(Fts5Tokenizer*, void*, int, const char*, int,
                    int (*)(void*, int, const char*, int, int, int));
    Fts5Tokenizer* inner;
    // Filled only for an instance made without arguments; the scan reads it by reference, so it
    // lives as long as the wrapper.
    detail::Asker asker;
    const detail::AsciiClass* ascii;
};

// FTS5's version-1 xCreate. The user data is the fts5_api pointer; each
// instance owns one unicode61 instance.
int wrapper_create(void* user_data, const char** args, int arg_count, Fts5Tokenizer** out) {
    auto* api = static_cast<fts5_api*>(user_data);
    if (api == nullptr || api->xFindTokenizer == nullptr) return SQLITE_ERROR;
    void* inner_user = nullptr;
    fts5_tokenizer inner{};
    // Looked up for every new instance, and its errors are handed back as they are, with `*out`
    // left untouched.
    if (const int rc = api->xFindTokenizer(api, "unicode61", &inner_user, &inner); rc != SQLITE_OK) return rc;
    if (inner.xCreate == nullptr) return SQLITE_ERROR;
    Fts5Tokenizer* instance = nullptr;
    if (const int rc = inner.xCreate(inner_user, args, arg_count, &instance); rc != SQLITE_OK) return rc;
    // FTS5 calls this through a C interface, which an exception must not cross, so a failed
    // allocation becomes SQLITE_NOMEM.
    auto* wrapper = new (std::nothrow) Wrapper{inner.xCreate, inner.xDelete, inner.xTokenize, instance, {}, nullptr};
    if (wrapper == nullptr) {
        // No wrapper owns the unicode61 instance yet, so it would leak if it were not deleted
        // here.
        if (inner.xDelete) inner.xDelete(instance);
        return SQLITE_NOMEM;
    }
    // Arguments can change which characters unicode61 takes as word characters and how it folds
    // them, so the scan's table holds only for an instance without them. The asker comes first
    // because the table is learned through it.
    if (arg_count == 0 && inner.xTokenize != nullptr) {
        wrapper->asker = {inner.xTokenize, instance};
        wrapper->ascii = detail::ascii_classes(wrapper->asker);
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(wrapper);
    return SQLITE_OK;
}

// Frees the inner instance through unicode61's own delete function, then the wrapper that held the
// pointer to it.
void wrapper_delete(Fts5Tokenizer* instance) {
    if (instance == nullptr) return;
    auto* wrapper = reinterpret_cast<Wrapper*>(instance);
    if (wrapper->destroy && wrapper->inner) wrapper->destroy(wrapper->inner);
    delete wrapper;
}

int wrapper_tokenize(Fts5Tokenizer* instance, void* fts5_context, int flags, const char* text, int length,
                     int (*token_callback)(void*, int, const char*, int, int, int)) {
    auto* wrapper = reinterpret_cast<Wrapper*>(instance);
    if (wrapper == nullptr || wrapper->tokenize == nullptr) return SQLITE_ERROR;
    // Documents and queries are cut alike, so the flags pass through untouched.
    RelayContext relay{fts5_context, token_callback, SQLITE_OK};
    // The direct scan needs a callback to call and a length it can turn into a size; any other
    // call goes through unicode61, with `relay_token` cutting up its tokens.
    if (wrapper->ascii != nullptr && token_callback != nullptr && length >= 0) {
        return detail::scan_text(wrapper->asker, wrapper->ascii, relay, text, length);
    }
    const int rc = wrapper->tokenize(wrapper->inner, &relay, flags, text, length, relay_token);
    // unicode61's own error comes first. If it reports success although FTS5 refused a piece,
    // `relay.result` still carries that refusal back.
    return rc != SQLITE_OK ? rc : relay.result;
}

fts5_tokenizer registration_record() {
    fts5_tokenizer record{};
    record.xCreate = wrapper_create;
    record.xDelete = wrapper_delete;
    record.xTokenize = wrapper_tokenize;
    return record;
}

// Stands in for FTS5's callback when `index_terms` runs the tokenizer: each term is copied into
// the vector, and one that is not valid UTF-8 is answered with an error, which ends the run.
int collect_term(void* terms, int /*flags*/, const char* token, int length, int /*start*/, int /*end*/) {
    std::string_view term(token, static_cast<std::size_t>(length));
    if (!quorvane_support::utf8::is_valid(term)) return SQLITE_ERROR;
    static_cast<std::vector<std::string>*>(terms)->emplace_back(term);
    return SQLITE_OK;
}

StorageError failure(int code, std::string message) { return StorageError::sqlite(code, std::move(message)); }

}  // namespace

// FTS5 hands out its api by writing it through a bound pointer: the statement is stepped only so
// that `fts5` fills `api`. The string "fts5_api_ptr" is the type tag FTS5 checks, so another
// spelling would leave `api` null.
quorvane_support::Result<fts5_api*, std::string> fts5_api_from_db(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail("prepare SELECT fts5(?1) failed rc=" + std::to_string(rc) +
                    " \xE2\x80\x94 this SQLite has no FTS5");
    }
    fts5_api* api = nullptr;
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    // The step's code is not looked at, since the null check on `api` below covers a failure. The
    // api outlives the statement, so finalizing first is fine.
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (api == nullptr) return fail(std::string("fts5(?1) returned a null api pointer"));
    return api;
}

// Registration holds for this one connection, so each connection needs it before it uses a table
// with this tokenizer or calls `index_terms`.
quorvane_support::Result<void, std::string> register_tokenizer(Connection& conn) {
    fts5_api* api = QV_TRY(fts5_api_from_db(conn.handle()));
    if (api->iVersion < 2) return fail("fts5_api iVersion " + std::to_string(api->iVersion) + " < 2");
    if (api->xCreateTokenizer == nullptr) return fail(std::string("fts5_api has no xCreateTokenizer"));
    fts5_tokenizer record = registration_record();
    // FTS5 copies the record; the user data is the api itself, owned by SQLite.
    const int rc = api->xCreateTokenizer(api, NAME.data(), api, &record, nullptr);
    if (rc != SQLITE_OK) return fail("xCreateTokenizer failed rc=" + std::to_string(rc));
    return {};
}

// Runs the registered tokenizer directly, without a table, and returns the terms in text order
// with repeats kept.
StorageResult<std::vector<std::string>> index_terms(Connection& conn, std::string_view text) {
    // The tokenizer takes its length as an int: 2,147,483,647 bytes still fit, one more is refused
    // here, so the cast below loses nothing.
    if (text.size() >= (std::size_t{1} << 31)) return fail(failure(SQLITE_TOOBIG, "text too long to tokenize"));
    auto api = fts5_api_from_db(conn.handle());
    if (!api) return fail(failure(SQLITE_ERROR, std::move(api).error()));
    if ((*api)->xFindTokenizer == nullptr) return fail(failure(SQLITE_ERROR, "fts5_api has no xFindTokenizer"));
    void* user = nullptr;
    fts5_tokenizer record{};
    if (const int rc = (*api)->xFindTokenizer(*api, NAME.data(), &user, &record); rc != SQLITE_OK) {
        return fail(failure(rc, std::string(NAME) + " is not registered"));
    }
    // Checked before an instance exists, so one that is created can also be deleted.
    if (!record.xCreate || !record.xDelete || !record.xTokenize) {
        return fail(failure(SQLITE_ERROR, "an incomplete tokenizer"));
    }
    Fts5Tokenizer* instance = nullptr;
    // No arguments, so the instance can take the direct scan, as a table declared without
    // arguments does.
    if (const int rc = record.xCreate(user, nullptr, 0, &instance); rc != SQLITE_OK) {
        return fail(failure(rc, "creating " + std::string(NAME) + " failed"));
    }
    std::vector<std::string> terms;
    const int rc = record.xTokenize(instance, &terms, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                    static_cast<int>(text.size()), collect_term);
    // Deleted before `rc` is checked, so a failed run frees the instance too; the terms gathered
    // up to the failure are dropped.
    record.xDelete(instance);
    if (rc != SQLITE_OK) return fail(failure(rc, "tokenizing failed"));
    return terms;
}

std::string sqlite_version_string() { return quorvane_support::utf8::sanitize(sqlite3_libversion()); }

}  // namespace quorvane_storage::tokenizer
