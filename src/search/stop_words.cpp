// Short lists: a word belongs here only when it is common in questions and
// never names a topic. Words that are also content words of another of the
// languages, above all of English as programmers write it ("die", "war",
// "son", "con", "set", "art", "hat", "fin"), are left out of the other lists.

#include "search/stop_words.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace wendlow::search {

namespace {

// One word list as a single string: the compiler joins adjacent literals with nothing between
// them, so a piece must end in a space when another follows, or two words fuse into one that
// matches neither. Fragments such as "didn", "ll" and "t" are here because the ASCII tokenizer
// cuts at the apostrophe: "didn't" arrives as "didn" and "t". A repeated word, such as "was", does
// no harm, since the list becomes a set.
const char* const ENGLISH =
    "a about above after again against all am an and any are as at be because been before being below "
    "between both but by can could couldn did didn do does doesn doing don down during each few for from "
    "further "
    "had hadn has hasn have haven having he her here hers herself him himself his how i if in into is isn it "
    "its "
    "itself just let me more most my myself no nor not now of off on once only or other ought our ours "
    "ourselves "
    "out over own same shall she should shouldn so some such than that the their theirs them themselves then "
    "there "
    "these they this those through to too under until up us very was wasn we were weren what when where "
    "which "
    "while who whom whose why will with won would wouldn you your yours yourself yourselves s t d ll m re ve "
    "also ever yet again please tell anything something thing things did does done got get gets was "
    "remember recall earlier ago one find thing end back look see know session sessions conversation chat "
    "aren mustn needn shan ain many much recently previously mentioned told said asked talked discussed really "
    "actually maybe might may must lot want wanted";

// Both spellings are needed in pairs such as "für fur" and "können konnen": lookup compares bytes
// and does no folding of its own.
const char* const GERMAN =
    "aber alle allem allen aller alles als also am an ander andere anderem anderen anderer anderes auch auf "
    "aus bei "
    "bin bis bist da damit dann das dass daß dem den denn der des dich dir du durch ein eine einem einen "
    "einer eines "
    "er es etwas euch euer für fur gegen gewesen hab habe haben hast hatte hatten hier hin hinter ich ihm "
    "ihn ihnen "
    "ihr ihre im in ist ja jede jedem jeden jeder jedes jetzt kann kein keine können konnen man manche mein "
    "meine "
    "mich mir mit muss musste nach nicht nichts noch nun nur ob oder ohne sehr sein seine sich sie sind so "
    "solche "
    "soll sollte sondern um und uns unser unsere unter vom von vor wann warum was weil welche welchem "
    "welchen welcher "
    "welches wenn wer werden wie wieder wir wird wo wollen wollte wurde wurden zu zum zur zwar über uber "
    "haben";

// The single letters and "qu" are what elision leaves once a word is cut at its apostrophe: "j'ai"
// gives "j" and "ai", "qu'il" gives "qu" and "il".
const char* const FRENCH =
    "au aux avec avons avez ce ces cette comment dans de des du elle elles en est et été ete être etre eu il "
    "ils je "
    "la le les leur leurs lui ma mais me même meme mes moi mon ne nos notre nous on ont ou où par pas pour "
    "pourquoi "
    "quand que quel quelle quelles quels qui sa sans se ses sont sur ta te tes toi ton tu un une vos votre "
    "vous "
    "était etait étais etais avait avais ai as a y c d j l m n qu s t";

const char* const SPANISH =
    "al algo como cómo cuál cual cuando cuándo de del donde dónde el él ella ellas ellos en entre era es esa "
    "ese eso "
    "esta está esta estaba estas este esto estos fue fueron ha habéis había habia han has hay la las le les "
    "lo los "
    "me mi mis muy nos nosotros o para pero por porque qué que quien quién se ser si sí sobre su sus también "
    "tambien "
    "te tu tú un una uno unos y ya yo hemos hicimos";

const char* const PORTUGUESE =
    "ao aos as às como com da das de do dos e é ela elas ele eles em entre era essa esse isso esta está "
    "estava este "
    "eu foi for foram há isto já lhe mas me meu minha muito na nas nem no nos nós não nao o os ou para pela "
    "pelas "
    "pelo pelos por porque quando que quem se sem ser seu sua são sao também tambem te tem um uma você voce "
    "vocês "
    "voces fizemos onde qual";

// Words with "ё" stand beside their spelling with "е", as in "еще ещё", because either may be
// typed and the two differ in bytes.
const char* const RUSSIAN =
    "а без более бы был была были было быть в вам вас весь во вот все всё всего всех вы где да даже для до "
    "его ее её "
    "если есть еще ещё же за здесь и из или им их к как ко когда кто ли либо мне может мы на над надо наш не "
    "него "
    "нее неё нет ни них но ну о об однако он она они оно от очень по под при про с со так также такой там те "
    "тем то "
    "того тоже той только том ты у уже хотя чего чей чем что чтобы чье чья эта эти это я мой моя мои почему "
    "зачем "
    "какой какая какие сделали было";

// Spaces separate entries here too, though the script has none. A token must equal an entry in
// full, so "什么", "时候" and "什么时候" are each listed.
const char* const CHINESE =
    "的 了 是 在 我 我们 你 你们 他 她 它 他们 有 和 与 就 不 都 也 很 到 说 要 去 会 着 没有 没 看 这 那 "
    "这个 那个 "
    "什么 吗 呢 吧 啊 怎么 怎样 为什么 哪 哪里 哪个 谁 何时 什么时候 时候 之前 以前 一个 上 下 把 被 让 给 "
    "从 对 "
    "而 及 或 如何 是否 曾经 已经 过";

using WordSet = std::unordered_set<std::string_view>;

// The lists as sets of views into the literals above, built once.
WordSet split_words(const char* list) {
    WordSet words;
    std::string_view rest(list);
    while (!rest.empty()) {
        // For "a about" the space is at 1: "a" is stored and two bytes are dropped, leaving
        // "about". There no space is found, and substr(0, npos) yields the whole remainder as the
        // last word.
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // Two spaces in a row give an empty word; skipping it keeps the empty token from counting
        // as a stop word.
        if (!word.empty()) words.insert(word);
        // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and
        // repeat the last word forever.
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return words;
}

const std::array<WordSet, STOP_WORD_LANGUAGES>& language_sets() {
    // The order must follow StopWordLanguage, whose values index this array. A new language needs
    // its enumerator, its list here and a higher STOP_WORD_LANGUAGES; with too few entries the
    // array still compiles, and the remaining sets are empty.
    static const std::array<WordSet, STOP_WORD_LANGUAGES> sets = {
        split_words(ENGLISH),    split_words(GERMAN),  split_words(FRENCH),  split_words(SPANISH),
        split_words(PORTUGUESE), split_words(RUSSIAN), split_words(CHINESE),
    };
    return sets;
}

}  // namespace

// The index is not range-checked, so `language` must be one of the enumerators. The token must
// already be lower-cased: "The" is not found where "the" is.
bool is_stop_word_of(std::string_view token, StopWordLanguage language) {
    return language_sets()[static_cast<std::size_t>(language)].contains(token);
}

// Asks the sets in turn and stops at the first that holds the token, so "wie" counts even in an
// English query. A word added to one list is therefore a stop word for queries in the other
// languages as well.
bool is_stop_word(std::string_view token) {
    const auto& sets = language_sets();
    return std::any_of(sets.begin(), sets.end(), [token](const WordSet& set) { return set.contains(token); });
}

}  // namespace wendlow::search
