// The pronunciation pass, on real words and phrases: what the synthesiser's
// Korean voice is given in place of what the story wrote.
#include <gtest/gtest.h>

#include <string>

#include "player/Pronounce.h"

namespace {

struct Case {
    const char* szIn;
    const char* szSaid;
};

void ExpectSaid(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].szIn);
        EXPECT_EQ(PronounceText(cases[i].szIn), cases[i].szSaid);
    }
}

}  // namespace

// Sound changes at syllable joins, inside a word only.
TEST(Pronounce, SoundChangesAtJoins) {
    const Case cases[] = {
        // nasalisation: ㄱ ㄷ ㅂ (and what sounds as them) before ㄴ ㅁ
        {"입니다", "임니다"}, {"국물", "궁물"}, {"받는", "반는"}, {"앞문", "암문"},
        {"놓는", "논는"},     {"읽는", "잉는"}, {"없는", "엄는"}, {"굶는", "굼는"},
        {"않는", "안는"},     {"앉는", "안는"},
        // liquidisation: ㄴ+ㄹ and ㄹ+ㄴ sound as ㄹㄹ
        {"신라", "실라"}, {"난로", "날로"}, {"설날", "설랄"}, {"칼날", "칼랄"}, {"끓는", "끌른"},
        // ㄹ after another consonant sounds as ㄴ
        {"종로", "종노"}, {"침략", "침냑"}, {"국력", "궁녁"}, {"협력", "혐녁"}, {"십리", "심니"},
        // nothing to change
        {"하늘", "하늘"}, {"학교", "학교"}, {"한국어", "한국어"}, {"사람", "사람"},
        // a blank is no join
        {"밥 먹어", "밥 먹어"}, {"같은 날", "같은 날"},
        // in a sentence
        {"이것은 국물입니다.", "이것은 궁물임니다."},
    };
    ExpectSaid(cases, std::size(cases));
}

TEST(Pronounce, NumbersAndCounters) {
    const Case cases[] = {
        // native numbers before the counters that take them
        {"12시", "열두 시"}, {"3개", "세 개"}, {"20살", "스무 살"}, {"21살", "스물한 살"},
        {"1명", "한 명"},    {"4번", "네 번"}, {"2시간", "두 시간"}, {"12 시", "열두 시"},
        {"1번째", "첫 번째"}, {"2번째", "두 번째"},
        // Sino-Korean elsewhere, and for a counter that only begins like one
        {"2027년", "이천이십칠 년"}, {"15분", "십오 분"}, {"3개월", "삼 개월"}, {"6년", "육 년"},
        {"100명", "백 명"}, {"12시 30분", "열두 시 삼십 분"},
        // the months that change: 유월, 시월
        {"6월", "유월"}, {"10월 9일", "시월 구 일"}, {"5월", "오 월"},
        // units of ten thousand, separators, decimals, zeros
        {"1,000원", "천 원"}, {"10000", "만"}, {"110000", "십일만"}, {"100000000", "일억"},
        {"100000", "심만"}, {"3.5", "삼 점 오"}, {"0", "영"}, {"007", "영영칠"},
        {"1,2", "일,이"},
    };
    ExpectSaid(cases, std::size(cases));
}

TEST(Pronounce, NumberReadings) {
    EXPECT_EQ(SinoNumber("2027"), "이천이십칠");
    EXPECT_EQ(SinoNumber("1001"), "천일");
    EXPECT_EQ(SinoNumber("10010000"), "천일만");
    EXPECT_EQ(SinoNumber("123456789012"), "천이백삼십사억오천육백칠십팔만구천십이");
    EXPECT_EQ(SinoNumber("000"), "영영영");
    std::string sDigitByDigit;
    for (int i = 0; i < 21; ++i) sDigitByDigit += "일";
    EXPECT_EQ(SinoNumber(std::string(21, '1')), sDigitByDigit);  // past the units
    EXPECT_EQ(NativeNumber(99), "아흔아홉");
    EXPECT_EQ(NativeNumber(40), "마흔");
    EXPECT_EQ(NativeNumber(0), "");
    EXPECT_EQ(NativeNumber(100), "");
}

TEST(Pronounce, LettersSymbolsAndHanja) {
    const Case cases[] = {
        // Latin letters by their Korean names, a few words as words
        {"CD", "씨디"}, {"OK", "오케이"}, {"ok", "오케이"}, {"ABC", "에이비씨"}, {"TV를", "티브이를"},
        {"Ｏｋ", "오케이"},  // full-width forms
        // symbols the synthesiser would spell out: dropped or named
        {"안녕…", "안녕"}, {"정말...?", "정말?"}, {"그래... 가자", "그래, 가자"}, {"좋아~", "좋아"},
        {"3~5", "삼에서 오"}, {"★시작★", "시작"}, {"♪", ""}, {"50%", "오십 퍼센트"}, {"10℃", "십 도"},
        {"가/나", "가 나"}, {"「안녕」", "안녕"}, {"A&B", "에이 앤드 비"},
        // hanja by their reading, with the word-initial rule; unknown ones left out
        {"學校", "학교"}, {"女子", "여자"}, {"男女", "남녀"}, {"六月", "유월"}, {"老人", "노인"},
        {"韓國語", "한국어"}, {"龘가", "가"},
    };
    ExpectSaid(cases, std::size(cases));
}

// Bytes that are no UTF-8 do not stop the pass or run past the text.
TEST(Pronounce, BrokenUtf8) {
    EXPECT_EQ(PronounceText("가\xEA\xB0"), "가");
    EXPECT_EQ(PronounceText("\xFF가"), "가");
    EXPECT_EQ(PronounceText(""), "");
}
