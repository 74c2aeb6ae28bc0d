/*
 * Lists, saves, deletes and reorders categories, and tells whether a shortcut word is taken.
 * Handlers fetch their arguments and the notebook first, then do the storage work inside
 * off_thread for reads or writing for changes. A change needs a token from write_if_open and then
 * enters write_one_way, which supplies the engine slot and the connection. A filled slot sends the
 * change through sync::NotebookEngine inside engine_write; with an empty one the category
 * repository is written directly. Storage errors are mapped to bridge errors on the way out.
 */
#include "commands/categories.hpp"

#include <unordered_map>

#include "commands/write_road.hpp"
#include "diag/log.hpp"
#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "quorvane_support/ascii.hpp"
#include "settings_sync/store.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::commands {

namespace categories = quorvane_storage::categories;
using quorvane_storage::Connection;
using quorvane_support::fail;

quorvane_storage::StorageResult<std::vector<Category>> read_categories(Connection& conn) {
    // Every row must read with its order, or the list is refused rather than
    // shown with a category silently missing.
    if (auto ordered = categories::all_with_order(conn); !ordered) return fail(std::move(ordered).error());
    // The first read served only as the check and its rows are dropped; the list returned comes
    // from this second read.
    return categories::all(conn);
}

// The category's own id goes along so that saving it under its present name is not taken for a
// clash. Only Taken refuses; a failed lookup is returned as a storage error and not read as a free
// name.
BridgeResult<void> refuse_a_name_in_use(Connection& writer, const Category& category) {
    auto use = categories::name_use(writer, category.name, category.id.text());
    if (!use) return fail(storage(use.error()));
    if (*use == categories::NameUse::Taken) return fail(BridgeError::category_name_in_use());
    return {};
}

namespace {

// The category write under the engine slot.
BridgeResult<void> write_category(NotebookState& notebook, const Category& category) {
    // Read before the writer is entered, so a clock failure ends the save with nothing written.
    // Only the engine road uses the time.
    const auto now = QV_TRY(dto::host_now());
    return notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<void> {
        // One road: the name check, the stored order read once, then the row
        // through the engine or the repository. All of it runs with the
        // writer held, so no other writer can take the name in between; on
        // the direct road it is also one transaction.
        auto land = [&](Connection& conn) -> BridgeResult<void> {
            QV_TRY_VOID(refuse_a_name_in_use(conn, category));
            // A Category is saved with its order as a separate argument on both roads, so the
            // order for this id is looked up here and passed on. An edit thus does not take a
            // position from the page.
            auto order = categories::order_for(conn, category.id);
            if (!order) return fail(storage(order.error()));
            if (slot) {
                return engine_write<void>(*slot, conn, [&] {
                    return sync::NotebookEngine(*slot).save_category(conn, category, *order, now);
                });
            }
            if (auto upserted = categories::upsert_with_order(conn, category, *order); !upserted) {
                return fail(storage(upserted.error()));
            }
            return {};
        };
        // With an engine, land runs as it is, because engine_write wraps the save itself. Without
        // one, the storage write wraps all of land, and the last lambda turns the transaction's
        // own errors into bridge errors.
        if (slot) return land(conn);
        return quorvane_storage::write(conn, land, [](const quorvane_storage::StorageError& e) { return storage(e); });
    });
}

}  // namespace

Answer categories_list(Invocation& call) {
    auto notebook = QV_TRY(notebook_of(call));
    auto listed = QV_TRY(offload::off_thread([notebook]() -> BridgeResult<nlohmann::ordered_json> {
        const auto all = QV_TRY(on_reader(*notebook, [](Connection& conn) { return read_categories(conn); }));
        // Starts as an array because a default JSON value is null: a notebook without categories
        // must answer [] and not null.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& c : all) out.push_back(dto::to_json(dto::listed(c, all)));
        return out;
    }));
    return Answer::value(listed);
}

Answer category_upsert(Invocation& call) {
    auto sent = QV_TRY(call.arg_with<dto::CategoryDto>("category", record(dto::read_category)));
    auto notebook = QV_TRY(notebook_of(call));
    // A failure here returns before any work is handed over. The token then moves into writing
    // together with the task.
    auto token = QV_TRY(notebook->write_if_open());
    QV_TRY_VOID(writing(std::move(token), [notebook, sent]() -> BridgeResult<void> {
        const auto category = QV_TRY(dto::to_core(sent));
        return write_category(*notebook, category);
    }));
    return nullptr;
}

Answer category_delete(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    QV_TRY_VOID(writing(std::move(token), [notebook, id_text]() -> BridgeResult<void> {
        const auto id = QV_TRY(parse_id(id_text));
        const auto now = QV_TRY(dto::host_now());
        // The row goes first. If that fails the macro returns, and the join stash below keeps its
        // copy of a category that was not deleted.
        QV_TRY_VOID(notebook->write_one_way(
            [&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<void> {
                if (slot)
                    return engine_write<void>(*slot, conn, [&] {
                        return sync::NotebookEngine(*slot).delete_category(conn, id, now);
                    });
                if (auto removed = categories::remove(conn, id); !removed)
                    return fail(storage(removed.error()));
                return {};
            }));
        const auto folder = sync::join_stash::folder_beside(notebook->path());
        if (sync::join_stash::is_pending(folder)) {
            // By now the category is gone from the notebook, so a failure to drop it from the
            // stash is only logged and the command still succeeds.
            if (auto dropped = sync::join_stash::drop_category(folder, id.text()); !dropped) {
                diag::warn("sync", "deleted_category_stays_in_join_stash", {{"error", diag::Value::error(dropped.error())}});
            }
        }
        return {};
    }));
    return nullptr;
}

Answer categories_reorder(Invocation& call) {
    auto id_texts = QV_TRY(call.arg<std::vector<std::string>>("ids"));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    QV_TRY_VOID(writing(std::move(token), [notebook, id_texts]() -> BridgeResult<void> {
        std::vector<Uuid> ids;
        ids.reserve(id_texts.size());
        // All ids are parsed before the writer is entered, so one malformed id refuses the whole
        // request with no position changed.
        for (const auto& text : id_texts) ids.push_back(QV_TRY(parse_id(text)));
        const auto now = QV_TRY(dto::host_now());
        return notebook->write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<void> {
            if (slot) {
                // The engine saves whole categories while the page sent only ids, so the stored
                // rows are read first.
                auto all = read_categories(conn);
                if (!all) return fail(storage(all.error()));
                // The pointers lead into the vector held by all, which must stay alive and
                // unchanged until engine_write has returned.
                std::unordered_map<std::string, const Category*> by_id;
                for (const auto& c : *all) by_id.emplace(c.id.text(), &c);
                return engine_write<void>(*slot, conn, [&]() -> sync::EngineResult<void> {
                    // The index in the request is the new order: for A, X, B with X unknown, A is
                    // saved at 0 and B at 2. Categories the request leaves out are not saved here.
                    // The first failed save ends the loop and its error goes to engine_write.
                    for (std::size_t i = 0; i < ids.size(); ++i) {
                        auto found = by_id.find(ids[i].text());
                        if (found == by_id.end()) continue;  // unknown ids still use up their position
                        if (auto r = sync::NotebookEngine(*slot).save_category(
                                conn, *found->second, static_cast<std::int64_t>(i), now);
                            !r)
                            return r;
                    }
                    return {};
                });
            }
            // One transaction: a failure never leaves half an order behind.
            return direct_write<void>(conn, [&] { return categories::reorder(conn, ids); });
        });
    }));
    return nullptr;
}

Answer shortcut_is_taken(Invocation& call) {
    auto shortcut = QV_TRY(call.arg<std::string>("shortcut"));
    auto category_id = QV_TRY(call.optional_arg<std::string>("categoryId"));
    auto type_keyword = QV_TRY(call.optional_arg<std::string>("typeKeyword"));
    auto notebook = QV_TRY(notebook_of(call));
    auto settings = call.states().get<settings_sync::SettingsStore>();
    auto taken = QV_TRY(offload::off_thread([=]() -> BridgeResult<bool> {
        // Both sides of every word comparison below are folded, so words that differ only in what
        // fold evens out count as the same.
        const std::string folded = categories::fold(shortcut);
        // Without a settings store only the categories are checked.
        if (settings) {
            for (auto key : {settings_sync::kReminderShortcut, settings_sync::kTodoShortcut}) {
                // The word being edited must not clash with itself. With typeKeyword equal to
                // kTodoShortcut, the stored to-do word is skipped, while the reminder word and the
                // categories still count.
                if (type_keyword && *type_keyword == key) continue;
                // Only a stored word counts; a default nobody chose is free.
                if (auto stored = settings->stored(key); stored && categories::fold(*stored) == folded) return true;
            }
        }
        const auto all = QV_TRY(on_reader(*notebook, [](Connection& conn) { return read_categories(conn); }));
        for (const auto& c : all) {
            // The same exception for a category under edit. The id is compared as text without
            // regard to case because the page's categoryId is not parsed here; one that matches no
            // category exempts nothing.
            if (category_id && quorvane_support::ascii::equal_ignoring_case(c.id.text(), *category_id))
                continue;
            if (categories::fold(c.shortcut) == folded) return true;
        }
        return false;
    }));
    return Answer::value(nlohmann::json(taken));
}

}  // namespace quorvane::commands
