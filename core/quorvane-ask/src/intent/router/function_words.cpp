#include "intent/router/function_words.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "document/record.hpp"

// Both records skip every key they do not name: this reading takes nothing
// of the document but the function words.
QV_RECORD_SHAPE(intent::router::function_words::OwnContent, "OwnContent", Lenient,
                required("functionWords", &R::function_words))
QV_RECORD_SHAPE(intent::router::function_words::Vocab, "Vocab", Lenient,
                required("ownContent", &R::own_content))

namespace quorvane_ask::intent::router::function_words {

const std::set<std::string>& words() {
    static document::Lazy<std::set<std::string>> cell("function-words", "data/vocab.json", [] {
        return document::parse_or_panic<Vocab>("data/vocab.json",
                                               "data/vocab.json carries ownContent.functionWords")
            .own_content.function_words;
    });
    return cell.get();
}

}  // namespace quorvane_ask::intent::router::function_words
