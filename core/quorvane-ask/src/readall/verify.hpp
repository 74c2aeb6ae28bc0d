// Whether a currency sign, code or word stands beside a number: the tests
// the literal counter asks before it reads a short word after a number
// ("5k €", "R$ 3 mil", "2 bn USD") as a magnitude of money. Every test is
// pure and total over any text, valid UTF-8 or not.
#pragma once

#include <string_view>

namespace quorvane_ask::readall::verify {

// A currency sign or word ends `before`, the text in front of a number. When
// white space parts them, a digit in front of the token claims it instead
// ("5 € 10": the sign is the 5's).
bool currency_before(std::string_view before);
// A currency sign, CJK currency character or word starts `after`, the text
// behind a number (or behind the word that follows it). When white space
// parts them, a digit behind the token claims it instead.
bool currency_after(std::string_view after);
// A Brazilian real marker ("R$", "BRL", "reais") beside the number.
bool real_beside(std::string_view before, std::string_view after);
// A Latin-American money marker as a whole word beside the number, "COP"
// in capitals, and with `dollar_check` a bare "$".
bool es_pt_beside(std::string_view before, std::string_view after, bool dollar_check,
                  bool with_pesos);

// `text` ends with `symbol`, and a symbol that begins with a letter is not
// the tail of a longer word ("us$" ends "total us$" but not "bus$").
bool symbol_ends(std::string_view text, std::string_view symbol);
// The longest prefix of letters and digits of any script.
std::string_view first_word(std::string_view text);
// The text after its last character that is neither a letter nor a digit.
std::string_view last_word(std::string_view text);

}  // namespace quorvane_ask::readall::verify
