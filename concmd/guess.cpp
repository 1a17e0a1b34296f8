// Telling Big5 from GBK when the command line names no input form.
//
// Both code pages open a two-byte character with a byte 81..FE, and most
// Big5 pairs are valid GBK pairs too, so a text usually decodes as both. The
// guess:
// 1. Strict decoding as each: a text that only one of them decodes is that
//    one. GBK's lead bytes 81..A0 and trail bytes 80..A0 are no Big5, and
//    much of Big5 is no GBK: its pairs A140..A7A0 (你 is A741), and those
//    with a trail byte A1..FE in rows AA..AF and F8..F9, fall in the
//    user-defined areas of GBK.
// 2. Otherwise each decoding is scored by how much it looks like Chinese
//    that someone wrote. Read in the wrong code page, a text turns into rare
//    characters, kana, Cyrillic or box drawing. For every two-byte character:
//    - 3 when it is one of the few hundred most frequent characters of
//      running text (simplified and traditional forms, and the full-width
//      punctuation), which make up the bulk of everyday text;
//    - else 1 when it lies in the part of its code page that holds the
//      frequently used characters: Big5 A440..C67E (the frequent hanzi) and
//      the punctuation row A1, GBK B0A1..D7FE (GB 2312 level 1) and the
//      punctuation rows A1A1..A3FE;
//    - else 0.
//    A single byte 80 is the euro sign in GBK and a control character in
//    Big5: 1 for GBK.
// 3. The higher score wins; a tie goes to Big5, the reader's side. Plain
//    ASCII ties, and decodes the same either way.
// Short texts are the hard case: "你好" in GBK reads as two real, if rare,
// traditional characters in Big5, which the level ranges alone cannot tell
// apart; the frequent characters can.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "convert.h"

namespace {

// Simplified forms, then the traditional forms that differ, then the
// full-width punctuation. Order does not matter; the list is sorted once.
const char16_t frequent_characters[] =
    u"的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着"
    u"去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主"
    u"行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二"
    u"理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走"
    u"电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市"
    u"眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提"
    u"感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它"
    u"许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青"
    u"管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步"
    u"完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持"
    u"取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯"
    u"专石若兵弟谁校读志飞观争究包组造落视济喜离虽坐集编宝谈府拉黑且随格尽剑讲布杀微怕"
    u"母调局根曾准团段终乐切级克精哪官示冷域血谢吗吧嗯哦啊您妈爸饭晚睡班钟码号买卖忘"
    u"帮忙麻烦幹"
    u"這來個國說們為時會著過學對裡後麼沒於還發當無開見經頭從動兩長樣現將與進實點種聲話"
    u"兒問機給幾業間電門東聽氣關並內卻軍產萬體別處總場師書員華報馬張難數車應計親務記邊"
    u"風戰乾許覺題統請愛讓認論義術結連遠資隊帶條變聯權該領傳紅決達辦運強區轉眾輕語滿寫"
    u"識極黃臉錢黨設雙歷廣議際則單據導網專誰讀飛觀爭組視濟離雖編寶談隨盡劍講殺調準團終"
    u"樂級謝嗎媽飯鐘碼買賣幫煩裏"
    u"，。！？：；、「」『』（）…—";

bool frequent(char16_t unit) {
    static const std::vector<char16_t> sorted = [] {
        std::vector<char16_t> units(std::begin(frequent_characters), std::end(frequent_characters) - 1);
        std::sort(units.begin(), units.end());
        return units;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), unit);
}

bool frequent_row(legacy_form form, unsigned char lead, unsigned char trail) {
    if (form == legacy_form::big5) {
        return lead == 0xA1 || (lead >= 0xA4 && lead <= 0xC5) || (lead == 0xC6 && trail <= 0x7E);
    }
    return (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1) || (lead >= 0xA1 && lead <= 0xA3 && trail >= 0xA1);
}

}  // namespace

int legacy_score(legacy_form form, const std::string& bytes, const std::u16string& units) {
    int score = 0;
    std::size_t at = 0;
    // Each character, one byte or two, is one unit of the decoding.
    for (std::size_t k = 0; k < units.size() && at < bytes.size(); ++k) {
        unsigned char first = static_cast<unsigned char>(bytes[at]);
        if (legacy_lead_byte(first) && at + 1 < bytes.size()) {
            unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
            if (frequent(units[k])) {
                score += 3;
            } else if (frequent_row(form, first, second)) {
                score += 1;
            }
            at += 2;
        } else {
            if (first == 0x80 && form == legacy_form::gbk) score += 1;
            at += 1;
        }
    }
    return score;
}

legacy_form guess_legacy_form(const std::string& bytes, const std::u16string& as_big5,
                              const std::u16string& as_gbk) {
    int big5 = legacy_score(legacy_form::big5, bytes, as_big5);
    int gbk = legacy_score(legacy_form::gbk, bytes, as_gbk);
    return gbk > big5 ? legacy_form::gbk : legacy_form::big5;
}
