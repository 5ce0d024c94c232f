// The pronunciation pass: Korean text respelled as it is said. The Korean
// voice of the synthesiser reads Hangul letter by letter: it does not change
// the final consonant before a nasal (입니다 is read "ip-ni-da", 신라
// "sin-ra"), it reads digits as Sino-Korean numbers only (12시 becomes
// 십이 시, not 열두 시), it hands Latin letters, hanja and symbols such as
// "~" "%" "/" to its English voice ("tilde", "Chinese letter"), and it drops
// "℃" and decimal points. Each step below writes out what it would get wrong.
#include "player/Pronounce.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// ---- UTF-8 ----------------------------------------------------------------

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + size_t(n) >= s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        bool bOk = true;
        for (int k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((t & 0xC0) != 0x80) {
                bOk = false;
                break;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        if (!bOk) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // Full-width forms of ASCII (common in Korean text) read as ASCII.
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFF01 - 0x21;
        if (cp == 0x3000) cp = U' ';
        out += cp;
        i += size_t(n) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- Hangul syllables -----------------------------------------------------

constexpr char32_t kFirstSyllable = 0xAC00, kLastSyllable = 0xD7A3;
bool IsSyllable(char32_t c) { return c >= kFirstSyllable && c <= kLastSyllable; }

// Initial consonants (19), by their index in a syllable.
enum Initial { I_G = 0, I_GG, I_N, I_D, I_DD, I_R, I_M, I_B, I_BB, I_S, I_SS, I_NG, I_J, I_JJ, I_CH, I_K, I_T, I_P, I_H };
// Final consonants (28, 0 = none), by their index in a syllable.
enum Final {
    F_NONE = 0, F_G, F_GG, F_GS, F_N, F_NJ, F_NH, F_D, F_L, F_LG, F_LM, F_LB, F_LS, F_LT,
    F_LP, F_LH, F_M, F_B, F_BS, F_S, F_SS, F_NG, F_J, F_CH, F_K, F_T, F_P, F_H
};

struct Syllable {
    int l, v, t;
};
Syllable Split(char32_t c) {
    const int n = int(c - kFirstSyllable);
    return {n / (21 * 28), n / 28 % 21, n % 28};
}
char32_t Join(Syllable s) { return kFirstSyllable + char32_t((s.l * 21 + s.v) * 28 + s.t); }

// One sound change at a join: a final of the first set before an initial of
// the second becomes newFinal (F_NONE: unchanged), and that initial becomes
// newInitial (-1: unchanged). Sets are bit masks over the indices.
struct SoundChange {
    uint32_t finals;
    uint32_t initials;
    int newFinal;
    int newInitial;
};

constexpr uint32_t Set(std::initializer_list<int> members) {
    uint32_t m = 0;
    for (int n : members) m |= 1u << n;
    return m;
}

// Finals that sound as ㄱ, ㄷ, ㅂ and ㄹ at the end of a syllable.
constexpr uint32_t kKFinals = Set({F_G, F_GG, F_K, F_GS, F_LG});
constexpr uint32_t kTFinals = Set({F_D, F_S, F_SS, F_J, F_CH, F_T, F_H});
constexpr uint32_t kPFinals = Set({F_B, F_P, F_BS, F_LP});
constexpr uint32_t kLFinals = Set({F_L, F_LB, F_LS, F_LT, F_LH});
constexpr uint32_t kNasalInitials = Set({I_N, I_M});

const SoundChange kSoundChanges[] = {
    // Nasalisation: a stop before ㄴ or ㅁ becomes the nasal of its place
    // (국물 궁물, 받는 반는, 입니다 임니다, 읽는 잉는, 없는 엄는).
    {kKFinals, kNasalInitials, F_NG, -1},
    {kTFinals, kNasalInitials, F_N, -1},
    {kPFinals, kNasalInitials, F_M, -1},
    // Clusters whose second letter is silent keep their nasal (젊는 점는, 앉는 안는, 않는 안는).
    {Set({F_LM}), kNasalInitials, F_M, -1},
    {Set({F_NJ, F_NH}), Set({I_N}), F_N, -1},
    // Liquidisation: ㄹ before ㄴ and ㄴ before ㄹ both sound as ㄹㄹ (설날 설랄, 신라 실라, 끓는 끌른).
    {kLFinals, Set({I_N}), F_L, I_R},
    {Set({F_N}), Set({I_R}), F_L, I_R},
    // ㄹ after another consonant sounds as ㄴ, and a stop before it as a nasal
    // (종로 종노, 침략 침냑, 국력 궁녁, 협력 혐녁, 십리 심니).
    {Set({F_M, F_NG}), Set({I_R}), F_NONE, I_N},
    {kKFinals, Set({I_R}), F_NG, I_N},
    {kPFinals, Set({I_R}), F_M, I_N},
    {kTFinals, Set({I_R}), F_N, I_N},
};

bool Contains(uint32_t set, int n) { return (set >> n & 1u) != 0; }

// ---- numbers ----------------------------------------------------------------

const char32_t* const kSinoDigits[] = {U"영", U"일", U"이", U"삼", U"사", U"오", U"육", U"칠", U"팔", U"구"};

// Counters read with native Korean numbers before them ("세 개", "열두 시"),
// longest first so that a longer one is matched before its beginning; those
// marked false take Sino-Korean although they begin like one (3개월 삼 개월).
const struct {
    const char32_t* sz;
    bool bNative;
} kCounters[] = {
    {U"개월", false}, {U"시간", true}, {U"번째", true}, {U"사람", true}, {U"마리", true}, {U"가지", true},
    {U"군데", true},  {U"그루", true}, {U"송이", true}, {U"켤레", true}, {U"시", true},   {U"개", true},
    {U"명", true},    {U"번", true},   {U"살", true},   {U"잔", true},   {U"권", true},   {U"달", true},
};

// The native counter at the start of sz, or null.
const char32_t* NativeCounterAt(std::u32string_view sz) {
    for (const auto& c : kCounters) {
        std::u32string_view w = c.sz;
        if (sz.substr(0, w.size()) == w) return c.bNative ? c.sz : nullptr;
    }
    return nullptr;
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsLatin(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool IsHanja(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }

std::u32string SinoDigitByDigit(std::string_view digits) {
    std::u32string out;
    for (char d : digits) out += kSinoDigits[d - '0'];
    return out;
}

// One group of four digits (value 1..9999): 천, 백, 십 without a 일 before them.
std::u32string SinoGroup(int n) {
    static const char32_t* const kPlaces[] = {U"천", U"백", U"십", U""};
    std::u32string out;
    for (int p = 0, div = 1000; p < 4; ++p, div /= 10) {
        const int d = n / div % 10;
        if (d == 0) continue;
        if (d != 1 || p == 3) out += kSinoDigits[d];
        out += kPlaces[p];
    }
    return out;
}

// ---- letters, symbols, hanja --------------------------------------------------

const char32_t* const kLetterNames[26] = {
    U"에이", U"비", U"씨", U"디", U"이", U"에프", U"지", U"에이치", U"아이", U"제이", U"케이", U"엘", U"엠",
    U"엔",   U"오", U"피", U"큐", U"알", U"에스", U"티", U"유",     U"브이", U"더블유", U"엑스", U"와이", U"제트",
};

// Latin words a Korean reads as words, not letter by letter.
const struct {
    const char* szWord;  // upper case
    const char32_t* szSaid;
} kLatinWords[] = {
    {"OK", U"오케이"}, {"YES", U"예스"}, {"NO", U"노"}, {"HI", U"하이"}, {"BYE", U"바이"},
    {"HELLO", U"헬로"}, {"WOW", U"와우"}, {"SORRY", U"쏘리"}, {"THE", U"더"}, {"END", U"엔드"},
};

std::u32string ReadLatin(std::u32string_view run) {
    std::string upper;
    for (char32_t c : run) upper += char(c >= U'a' ? c - U'a' + U'A' : c);
    for (const auto& w : kLatinWords)
        if (upper == w.szWord) return w.szSaid;
    std::u32string out;
    for (char c : upper) out += kLetterNames[c - 'A'];
    return out;
}

// Common hanja and their Korean readings, as pairs of characters; the
// readings are the dictionary forms (女 녀, 六 륙), which the start of a
// word changes (see StartOfWord). 265 characters.
const char32_t kHanjaPairs[] =
    U"一일二이三삼四사五오六륙七칠八팔九구十십百백千천萬만億억零령"
    U"年년月월日일時시分분秒초週주春춘夏하秋추冬동朝조夕석夜야午오今금昔석前전後후"
    U"山산川천江강海해水수火화木목金금土토天천地지風풍雨우雪설雲운花화草초石석星성光광空공林림森삼竹죽松송"
    U"人인男남女녀子자父부母모兄형弟제姉자妹매王왕民민身신心심手수足족目목口구耳이面면名명友우師사君군臣신"
    U"國국家가門문道도路로村촌邑읍市시京경城성宮궁室실堂당院원寺사校교場장所소韓한中중美미"
    U"上상下하左좌右우東동西서南남北북內내外외大대小소長장高고古고新신多다少소"
    U"白백黑흑赤적青청靑청黃황"
    U"生생死사學학文문字자書서言언語어話화讀독見견聞문行행來래去거出출入입立립食식飮음愛애力력氣기"
    U"正정不불有유無무安안平평和화樂락神신物물事사業업世세界계全전自자然연意의味미感감情정理리由유"
    U"先선同동合합會회社사員원電전車차工공主주方방法법明명暗암重중要요問문題제答답好호惡악善선眞진實실"
    U"信신義의禮례忠충孝효第제章장部부卷권序서終종末말編편夢몽戀련淚루血혈劍검刀도龍룡鬼귀魔마仙선"
    U"之지也야者자而이李리朴박崔최鄭정姜강趙조尹윤張장林림吳오申신徐서權권黃황安안宋송洪홍"
    U"今금明명戰전爭쟁武무士사軍군兵병命명運운死사福복光광影영色색音음聲성歌가舞무"
    U"春춘思사想상念념恨한怒노喜희悲비笑소泣읍老로";

struct HanjaReading {
    char32_t hanja, reading;
};

const std::vector<HanjaReading>& HanjaTable() {
    static const std::vector<HanjaReading> table = [] {
        std::vector<HanjaReading> t;
        for (size_t i = 0; kHanjaPairs[i] && kHanjaPairs[i + 1]; i += 2) t.push_back({kHanjaPairs[i], kHanjaPairs[i + 1]});
        std::stable_sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.hanja < b.hanja; });
        t.erase(std::unique(t.begin(), t.end(), [](auto& a, auto& b) { return a.hanja == b.hanja; }), t.end());
        return t;
    }();
    return table;
}

char32_t HanjaReadingOf(char32_t c) {
    const auto& t = HanjaTable();
    auto it = std::lower_bound(t.begin(), t.end(), c, [](const HanjaReading& r, char32_t k) { return r.hanja < k; });
    return it != t.end() && it->hanja == c ? it->reading : 0;
}

// The start of a word does not begin with ㄹ, nor with ㄴ before ㅣ or a
// y-vowel: 女子 여자, 老人 노인, 六月 유월 (the word-initial rule).
char32_t StartOfWord(char32_t c) {
    Syllable s = Split(c);
    // ㅑ ㅒ ㅕ ㅖ ㅛ ㅠ ㅣ by their vowel index.
    const bool bY = s.v == 2 || s.v == 3 || s.v == 6 || s.v == 7 || s.v == 12 || s.v == 17 || s.v == 20;
    if (s.l == I_R) s.l = bY ? I_NG : I_N;
    else if (s.l == I_N && bY) s.l = I_NG;
    return Join(s);
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r'; }

// Symbols the synthesiser would spell out or that say nothing: dropped.
bool IsDropped(char32_t c) {
    static const std::u32string_view kDropped =
        U"♪♩♫♬★☆♥♡❤◆◇■□●○◎▶▷◀◁▲△▼▽※†‡§¶♣♠♧♤♦♢─━│┃·•「」『』【】〈〉《》“”‘’\"'()[]{}<>*_^`|\\/#@$=";
    return kDropped.find(c) != std::u32string_view::npos;
}

// Reads the number at in[i] into out; returns the index after what it used.
size_t ReadNumber(const std::u32string& in, size_t i, std::u32string& out) {
    std::string digits;
    size_t j = i;
    while (j < in.size()) {
        if (IsDigit(in[j])) {
            digits += char(in[j++]);
        } else if (in[j] == U',' && !digits.empty() && j + 3 < in.size() && IsDigit(in[j + 1]) &&
                   IsDigit(in[j + 2]) && IsDigit(in[j + 3]) && (j + 4 >= in.size() || !IsDigit(in[j + 4]))) {
            ++j;  // a thousands separator: 1,000
        } else {
            break;
        }
    }
    std::string fraction;
    if (j + 1 < in.size() && in[j] == U'.' && IsDigit(in[j + 1])) {
        for (++j; j < in.size() && IsDigit(in[j]); ++j) fraction += char(in[j]);
    }
    // What follows, over one blank: a counter, or the month 6월 / 10월.
    size_t k = j;
    if (k < in.size() && in[k] == U' ') ++k;
    std::u32string_view after = k < in.size() ? std::u32string_view(in).substr(k) : std::u32string_view();
    const bool bSmall = fraction.empty() && digits.size() <= 2 && digits[0] != '0';
    const int n = bSmall ? std::stoi(digits) : 0;
    if (bSmall && !after.empty() && after[0] == U'월' && (n == 6 || n == 10)) {
        out += n == 6 ? U"유월" : U"시월";
        return k + 1;
    }
    if (const char32_t* szCounter = bSmall ? NativeCounterAt(after) : nullptr) {
        out += n == 1 && std::u32string_view(szCounter) == U"번째" ? U"첫" : DecodeUtf8(NativeNumber(n));
    } else {
        out += DecodeUtf8(SinoNumber(digits));
        if (!fraction.empty()) out += U" 점 " + SinoDigitByDigit(fraction);
    }
    // The number and the word after it are said apart: 열두 시, 이천이십칠 년.
    if (j < in.size() && IsSyllable(in[j])) out += U' ';
    return j;
}

}  // namespace

std::string SinoNumber(std::string_view szDigits) {
    if (szDigits.empty()) return {};
    if (szDigits.size() > 1 && szDigits[0] == '0') return EncodeUtf8(SinoDigitByDigit(szDigits));
    if (szDigits.size() > 20) return EncodeUtf8(SinoDigitByDigit(szDigits));
    static const char32_t* const kUnits[] = {U"", U"만", U"억", U"조", U"경"};
    std::u32string out;
    const size_t nGroups = (szDigits.size() + 3) / 4;
    for (size_t g = 0; g < nGroups; ++g) {
        // Group g counted from the most significant; the first may be short.
        const size_t nFromEnd = (nGroups - 1 - g) * 4;
        const size_t end = szDigits.size() - nFromEnd;
        const size_t begin = end >= 4 ? end - 4 : 0;
        int v = 0;
        for (size_t p = begin; p < end; ++p) v = v * 10 + (szDigits[p] - '0');
        if (v == 0) continue;
        const size_t unit = nGroups - 1 - g;
        // 만 alone, not 일만; the larger units keep their 일 (일억).
        if (!(v == 1 && unit == 1)) out += SinoGroup(v);
        out += kUnits[unit];
    }
    if (out.empty()) out = kSinoDigits[0];
    return EncodeUtf8(out);
}

std::string NativeNumber(int n) {
    if (n < 1 || n > 99) return {};
    static const char32_t* const kTens[] = {U"", U"열", U"스물", U"서른", U"마흔", U"쉰", U"예순", U"일흔", U"여든", U"아흔"};
    // The forms before a counter: 한, 두, 세, 네 (not 하나, 둘, 셋, 넷).
    static const char32_t* const kUnits[] = {U"", U"한", U"두", U"세", U"네", U"다섯", U"여섯", U"일곱", U"여덟", U"아홉"};
    if (n == 20) return EncodeUtf8(U"스무");
    return EncodeUtf8(std::u32string(kTens[n / 10]) + kUnits[n % 10]);
}

std::u32string ApplySoundChanges(std::u32string_view sz) {
    std::u32string out(sz);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (!IsSyllable(out[i]) || !IsSyllable(out[i + 1])) continue;
        Syllable a = Split(out[i]), b = Split(out[i + 1]);
        for (const SoundChange& r : kSoundChanges) {
            if (!Contains(r.finals, a.t) || !Contains(r.initials, b.l)) continue;
            if (r.newFinal != F_NONE) a.t = r.newFinal;
            if (r.newInitial >= 0) b.l = r.newInitial;
            out[i] = Join(a);
            out[i + 1] = Join(b);
            break;
        }
    }
    return out;
}

std::string PronounceText(std::string_view szUtf8) {
    const std::u32string in = DecodeUtf8(szUtf8);
    std::u32string out;
    for (size_t i = 0; i < in.size();) {
        const char32_t c = in[i];
        if (IsDigit(c)) {
            i = ReadNumber(in, i, out);
            continue;
        }
        if (IsLatin(c)) {
            size_t j = i;
            while (j < in.size() && IsLatin(in[j])) ++j;
            out += ReadLatin(std::u32string_view(in).substr(i, j - i));
            i = j;
            continue;
        }
        if (IsHanja(c)) {
            // A run of hanja is a word of its own, unless it follows a number (2027年).
            bool bStart = i == 0 || !(IsDigit(in[i - 1]) || IsSyllable(in[i - 1]) || IsHanja(in[i - 1]));
            std::u32string word;
            for (; i < in.size() && IsHanja(in[i]); ++i) {
                // One that the table does not have is left out, never spelled.
                char32_t r = HanjaReadingOf(in[i]);
                if (!r) continue;
                word += bStart ? StartOfWord(r) : r;
                bStart = false;
            }
            // The two months said otherwise than written, as with digits.
            for (auto [szWritten, szSaid] : {std::pair{U"육월", U"유월"}, std::pair{U"십월", U"시월"}})
                for (size_t at; (at = word.find(szWritten)) != std::u32string::npos;) word.replace(at, 2, szSaid);
            out += word;
            continue;
        }
        if (c == U'…' || (c == U'.' && i + 1 < in.size() && in[i + 1] == U'.')) {
            while (i < in.size() && (in[i] == U'…' || in[i] == U'.')) ++i;
            out += U", ";  // a pause
            continue;
        }
        if (c == U'~' || c == U'〜') {
            // Between two numbers a range (3~5: 삼에서 오); elsewhere a drawn-out sound, not said.
            if (i > 0 && IsDigit(in[i - 1]) && i + 1 < in.size() && IsDigit(in[i + 1])) out += U"에서 ";
            ++i;
            continue;
        }
        switch (c) {
            case U'%': out += U" 퍼센트"; ++i; continue;
            case U'℃': out += U" 도"; ++i; continue;
            case U'&': out += U" 앤드 "; ++i; continue;
            case U'+': out += U" 플러스 "; ++i; continue;
            default: break;
        }
        out += IsDropped(c) || c == U'\uFFFD' ? U' ' : c;
        ++i;
    }
    out = ApplySoundChanges(out);
    // Blanks collapsed and trimmed; none before a mark that ends a phrase.
    std::u32string tidy;
    for (char32_t c : out) {
        if (IsSpace(c)) {
            if (!tidy.empty() && tidy.back() != U' ') tidy += U' ';
            continue;
        }
        const bool bMark = c == U',' || c == U'.' || c == U'!' || c == U'?';
        if (bMark && !tidy.empty() && tidy.back() == U' ') tidy.pop_back();
        // A pause before a mark that ends the phrase gives way to it.
        if (bMark && !tidy.empty() && tidy.back() == U',') tidy.pop_back();
        tidy += c;
    }
    while (!tidy.empty() && (tidy.back() == U' ' || tidy.back() == U',')) tidy.pop_back();
    while (!tidy.empty() && (tidy.front() == U' ' || tidy.front() == U',')) tidy.erase(tidy.begin());
    return EncodeUtf8(tidy);
}
