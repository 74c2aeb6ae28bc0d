// Parse latency of capture lines and throughput of the note annotator.
//
// Quick capture parses the line on every keystroke, so the figures that
// matter are the tail of the per-line latency (p99 under 1 ms) and the worst
// case of a long pasted line (4 KB under 20 ms). The corpus is deterministic:
// capture lines in the nine parser languages, 20 to 120 characters, about
// two thirds with a date or time, plus a few 4 KB pasted lines; and 5,000
// notes of about 1 KB for the annotator.
//
// As a yardstick only, the English lines are also timed through the npm
// package chrono-node when Node and the package are at hand (its results
// differ from ours by design; only the speed is compared). The package is
// looked for in $QUORVANE_CHRONO_DIR/node_modules, else in
// /tmp/quorvane-chrono/node_modules; set it up there with
//   npm install --ignore-scripts chrono-node
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_parser/annotator.hpp"
#include "quorvane_parser/pipeline.hpp"

namespace {

namespace pipeline = quorvane_parser::pipeline;
namespace annotator = quorvane_parser::annotator;
using quorvane_parser::types::EntryKind;
using quorvane_parser::types::KeywordSet;
using quorvane_parser::types::ParseConfig;
using Clock = std::chrono::steady_clock;

// Characters, not bytes: the corpus keeps lines within 20..120 characters.
std::size_t char_count(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Keeps the first `max` characters.
void cut_to(std::string& s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) {
            s.resize(i);
            return;
        }
    }
}

struct Language {
    const char* code;
    bool spaced;  // words are separated by spaces
    std::vector<std::string> leads;     // kind words and shortcuts, or nothing
    std::vector<std::string> subjects;  // what the line is about
    std::vector<std::string> dates;     // date and time phrases
};

const std::vector<Language>& languages() {
    static const std::vector<Language> langs = {
        {"en", true, {"", "", "r", "todo", "remind me to", "w"},
         {"buy milk", "call Ann about the project", "dentist appointment", "send the invoice", "book a flight",
          "water the plants", "review the budget report", "pick up the kids", "birthday present for mom",
          "renew passport", "pay rent", "email the landlord about the heating"},
         {"tomorrow", "at 5pm", "tomorrow at 5pm", "on Friday", "next week", "in 3 days", "March 3", "3/4",
          "the 3rd", "this weekend", "early March", "end of the month", "on christmas", "at 5pm on Friday",
          "next monday at 9:30", "in two weeks", "tonight", "day after tomorrow", "2027-03-03", "half past three"}},
        {"es", true, {"", "", "r", "recuérdame"},
         {"comprar leche", "llamar a mamá", "cita con el médico", "enviar la factura", "reservar el viaje",
          "regar el jardín", "revisar el informe"},
         {"mañana", "el viernes", "a las 5", "la semana que viene", "en 3 días", "el 3 de marzo", "fin de mes",
          "este finde", "pasado mañana", "mañana a las 17:00", "a principios de marzo", "en navidad"}},
        {"pt", true, {"", "", "r", "lembrar de"},
         {"comprar leite", "ligar para a mãe", "consulta no dentista", "enviar a fatura", "reservar a viagem",
          "pagar o aluguel"},
         {"amanhã", "na sexta-feira", "às 5", "semana que vem", "em 3 dias", "3 de março", "fim do mês",
          "depois de amanhã", "amanhã às 9h", "no natal"}},
        {"fr", true, {"", "", "r", "rappelle-moi de"},
         {"acheter du lait", "appeler maman", "rendez-vous chez le médecin", "envoyer la facture",
          "réserver le voyage", "arroser les plantes"},
         {"demain", "vendredi", "à 17h", "la semaine prochaine", "dans 3 jours", "le 3 mars", "fin du mois",
          "ce week-end", "après-demain", "demain à 9h30", "mi-mars", "à noël"}},
        {"de", true, {"", "", "r", "erinnere mich"},
         {"Milch kaufen", "Mama anrufen", "Zahnarzttermin", "Rechnung schicken", "Reise buchen",
          "Pflanzen gießen", "Bericht prüfen"},
         {"morgen", "am Freitag", "um 17 Uhr", "nächste Woche", "in 3 Tagen", "am 3. März", "Ende des Monats",
          "am Wochenende", "übermorgen", "morgen um 9:30", "Mitte März", "an Weihnachten"}},
        {"ru", true, {"", "", "r", "напомни"},
         {"купить молоко", "позвонить маме", "запись к врачу", "отправить счёт", "забронировать билет",
          "полить цветы"},
         {"завтра", "в пятницу", "в 5 вечера", "на следующей неделе", "через 3 дня", "3 марта",
          "в конце месяца", "на выходных", "послезавтра", "завтра в 9:30"}},
        {"ko", true, {"", "", "r"},
         {"우유 사기", "엄마에게 전화", "치과 예약", "보고서 보내기", "항공권 예약", "정원에 물 주기"},
         {"내일", "금요일에", "오후 5시", "다음 주", "3일 후", "3월 3일", "월말", "주말에", "모레",
          "내일 오전 9시 반", "3월 초"}},
        {"zh", false, {"", "", "提醒我"},
         {"买牛奶", "给妈妈打电话", "看牙医", "发送发票", "预订机票", "给花园浇水", "检查预算报告"},
         {"明天", "周五", "下午5点", "下周三", "3天后", "3月3日", "月底", "这个周末", "后天", "明天上午9点半",
          "下周", "12月下旬"}},
        {"ja", false, {"", "", "リマインド"},
         {"牛乳を買う", "母に電話する", "歯医者の予約", "請求書を送る", "航空券を予約する", "花に水をやる"},
         {"明日", "金曜日に", "午後5時", "来週の金曜日", "3日後", "3月3日", "月末", "週末に", "明後日",
          "明日の朝9時半", "来週"}},
    };
    return langs;
}

struct Line {
    std::string text;
    bool english = false;
};

// One capture line of `lang`, between 20 and 120 characters.
std::string capture_line(bench_corpus::Rng& rng, const Language& lang) {
    const auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
        return list[rng.below(list.size())];
    };
    const std::string sep = lang.spaced ? " " : "";
    std::string line = pick(lang.leads);
    const auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += sep;
        line += part;
    };
    add(pick(lang.subjects));
    const bool dated = rng.below(3) != 0;
    const bool date_first = rng.below(4) == 0;
    if (dated && date_first) line = pick(lang.dates) + sep + line;
    while (char_count(line) < 20 || rng.below(3) == 0) {
        if (char_count(line) > 80) break;
        add(pick(lang.subjects));
    }
    if (dated && !date_first) add(pick(lang.dates));
    return line;
}

std::vector<Line> capture_corpus(std::size_t per_language) {
    bench_corpus::Rng rng{2026};
    std::vector<Line> lines;
    for (std::size_t i = 0; i < per_language; ++i) {
        for (const auto& lang : languages()) {
            std::string text = capture_line(rng, lang);
            cut_to(text, 120);
            lines.push_back({std::move(text), std::string_view(lang.code) == "en"});
        }
    }
    return lines;
}

// Pasted text of about `bytes` bytes with a date near the end.
std::string pasted_line(bench_corpus::Rng& rng, std::size_t bytes, const Language& lang) {
    std::string out;
    while (out.size() < bytes) {
        out += capture_line(rng, lang);
        out += lang.spaced ? ". " : "。";
    }
    return out;
}

struct Stats {
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    double mean_us = 0;
};

Stats stats_of(std::vector<double> us) {
    Stats s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    s.p50_us = at(0.50);
    s.p99_us = at(0.99);
    s.max_us = us.back();
    s.mean_us = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
    return s;
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

constexpr const char* kChronoScript = R"(
const fs = require('fs');
const path = require('path');
const chrono = require(path.join(process.env.QV_CHRONO_DIR, 'node_modules', 'chrono-node'));
const lines = fs.readFileSync(process.env.QV_CHRONO_LINES, 'utf8').split('\n').filter(l => l.length > 0);
const ref = new Date(2026, 6, 15, 9, 0, 0);
for (let i = 0; i < Math.min(lines.length, 500); ++i) chrono.parse(lines[i], ref, { forwardDate: true });
const us = [];
let found = 0;
for (const line of lines) {
  const t0 = process.hrtime.bigint();
  const r = chrono.parse(line, ref, { forwardDate: true });
  us.push(Number(process.hrtime.bigint() - t0) / 1000);
  if (r.length > 0) ++found;
}
us.sort((a, b) => a - b);
const at = q => us[Math.min(us.length - 1, Math.floor(q * us.length))];
const mean = us.reduce((a, b) => a + b, 0) / us.length;
console.log(`${at(0.5)} ${at(0.99)} ${mean} ${found} ${us.length}`);
)";

struct Yardstick {
    Stats stats;
    std::size_t found = 0;
    std::size_t count = 0;
};

std::filesystem::path chrono_dir() {
    if (const char* dir = std::getenv("QUORVANE_CHRONO_DIR"); dir && *dir) return dir;
    return "/tmp/quorvane-chrono";
}

// The English lines through chrono-node, or the reason it was skipped.
std::optional<Yardstick> run_yardstick(const std::vector<std::string>& english, std::string& why_not) {
    const auto dir = chrono_dir();
    std::error_code ec;
    if (!std::filesystem::exists(dir / "node_modules" / "chrono-node" / "package.json", ec)) {
        why_not = "chrono-node not installed under " + dir.string() + "/node_modules";
        return std::nullopt;
    }
    if (std::system("node --version > /dev/null 2>&1") != 0) {
        why_not = "node not found";
        return std::nullopt;
    }
    char tmpl[] = "/tmp/quorvane-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_not = "no temporary folder";
        return std::nullopt;
    }
    const std::filesystem::path tmp = tmpl;
    {
        std::ofstream script(tmp / "yardstick.js");
        script << kChronoScript;
        std::ofstream lines(tmp / "lines.txt");
        for (const auto& l : english) lines << l << '\n';
    }
    // Paths go through the environment, so no text reaches a shell.
    setenv("QV_CHRONO_DIR", dir.c_str(), 1);
    setenv("QV_CHRONO_LINES", (tmp / "lines.txt").c_str(), 1);
    const std::string command = "node " + (tmp / "yardstick.js").string();  // mkdtemp names are shell-safe
    std::optional<Yardstick> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        Yardstick y;
        if (std::fscanf(pipe, "%lf %lf %lf %zu %zu", &y.stats.p50_us, &y.stats.p99_us, &y.stats.mean_us, &y.found,
                        &y.count) == 5) {
            out = y;
        } else {
            why_not = "the yardstick script printed nothing readable";
        }
        pclose(pipe);
    } else {
        why_not = "could not start node";
    }
    std::filesystem::remove_all(tmp, ec);
    return out;
}

}  // namespace

int main() {
    auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    if (!config) {
        std::fprintf(stderr, "no time zone data\n");
        return 1;
    }
    KeywordSet keywords;
    keywords.add_type_shortcut("r", EntryKind::Reminder);
    keywords.add_type_shortcut("todo", EntryKind::Todo);
    keywords.category_shortcuts["w"] = "cat-work";
    keywords.category_names["work"] = "cat-work";
    keywords.category_names["family"] = "cat-family";

    const auto lines = capture_corpus(1200);
    bench_corpus::Rng rng{4096};
    std::vector<std::string> pasted;
    for (std::size_t i = 0; i < 6; ++i) pasted.push_back(pasted_line(rng, 4096, languages()[i % languages().size()]));

    // Tables are built on first use; that cost is not a keystroke's.
    for (const auto& lang : languages()) {
        (void)pipeline::parse(capture_line(rng, lang), keywords, *config);
    }

    std::vector<double> all_us;
    std::vector<double> english_us;
    std::vector<std::string> english;
    std::size_t dated = 0;
    all_us.reserve(lines.size());
    for (const auto& line : lines) {
        const auto start = Clock::now();
        const auto result = pipeline::parse(line.text, keywords, *config);
        const double us = micros_since(start);
        all_us.push_back(us);
        dated += result.due ? 1 : 0;
        if (line.english) {
            english_us.push_back(us);
            english.push_back(line.text);
        }
    }
    std::vector<double> pasted_us;
    for (const auto& line : pasted) {
        const auto start = Clock::now();
        (void)pipeline::parse(line, keywords, *config);
        pasted_us.push_back(micros_since(start));
    }

    // Annotator: 5,000 notes of about 1 KB, half of them with a due date.
    std::vector<std::string> notes;
    std::size_t note_bytes = 0;
    for (std::size_t i = 0; i < 5000; ++i) {
        std::string note = pasted_line(rng, 1000, languages()[i % languages().size()]);
        note_bytes += note.size();
        notes.push_back(std::move(note));
    }
    const auto reference = *ParseConfig::at("2000-01-01T00:00:00", "UTC");
    const auto written = ParseConfig::at("2026-07-09T10:00:00", "UTC")->now;
    const auto due = ParseConfig::at("2026-07-13T09:00:00", "UTC")->now;
    std::size_t annotated_bytes = 0;
    const auto annotate_start = Clock::now();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        annotated_bytes += annotator::annotate(notes[i], written, i % 2 ? std::optional(due) : std::nullopt,
                                               reference)
                               .size();
    }
    const double annotate_s = micros_since(annotate_start) / 1e6;

    const Stats all = stats_of(all_us);
    const Stats en = stats_of(english_us);
    const Stats big = stats_of(pasted_us);
    std::printf("parse latency over %zu capture lines in 9 languages (%zu with a due date)\n", lines.size(), dated);
    std::printf("  %-24s %10s %10s %10s %10s\n", "", "p50 us", "p99 us", "max us", "mean us");
    std::printf("  %-24s %10.1f %10.1f %10.1f %10.1f   target p99 < 1000 us: %s\n", "all lines", all.p50_us,
                all.p99_us, all.max_us, all.mean_us, all.p99_us < 1000 ? "met" : "MISSED");
    std::printf("  %-24s %10.1f %10.1f %10.1f %10.1f\n", "english lines", en.p50_us, en.p99_us, en.max_us,
                en.mean_us);
    std::printf("  %-24s %10.1f %10.1f %10.1f %10.1f   target max < 20000 us: %s\n", "4 KB pasted lines",
                big.p50_us, big.p99_us, big.max_us, big.mean_us, big.max_us < 20000 ? "met" : "MISSED");
    std::printf("annotate: %zu notes, %.1f KB each on average: %.0f notes/s, %.1f MB/s (%zu bytes out)\n",
                notes.size(), static_cast<double>(note_bytes) / notes.size() / 1024.0,
                static_cast<double>(notes.size()) / annotate_s, static_cast<double>(note_bytes) / annotate_s / 1e6,
                annotated_bytes);

    std::string why_not;
    if (const auto y = run_yardstick(english, why_not)) {
        std::printf("yardstick chrono-node over the same %zu english lines (%zu with a date found):\n", y->count,
                    y->found);
        std::printf("  %-24s %10.1f %10.1f %10s %10.1f\n", "chrono-node", y->stats.p50_us, y->stats.p99_us, "",
                    y->stats.mean_us);
        std::printf("  ratio ours / chrono-node: p50 %.2f, p99 %.2f, mean %.2f (below 1 is faster)\n",
                    en.p50_us / y->stats.p50_us, en.p99_us / y->stats.p99_us, en.mean_us / y->stats.mean_us);
    } else {
        std::printf("yardstick chrono-node: skipped (%s)\n", why_not.c_str());
    }
    return 0;
}
