/*
 * Checks the two text lookups against fixed tables. AcServerErrorText turns a code into its
 * eight-digit hexadecimal form plus a message. The message is either the listed wording with its
 * symbolic name, or an unspecified message ending in "[?]". A scan of both code families counts
 * how many codes are listed and compares that with errorTextCount. TerminalStatusText gives a text
 * for statuses 0 to 14 and 255, and an empty string for the values just outside them.
 */
#include "platform/acsdk/AcServerErrorText.h"
#include <gtest/gtest.h>

using namespace acsdk;

TEST(AcServerErrorText, ListedCodesGiveHexadecimalCodeAndMessage) {
    struct Case {
        qint32 code;
        const char* text;
    };
    // Listed codes from both families, 0x2001xxxx and 0x3001xxxx; the hexadecimal part keeps its
    // upper-case digits.
    const Case cases[] = {
        {qint32(0x20010101), "20010101 - Cliente - Falha na Ligação (ACAMAPI_ERROR_CONNECTIONFAIL)"},
        {qint32(0x20010000), "20010000 - Cliente - Erro Geral (ACAMAPI_ERROR_GENERAL)"},
        {qint32(0x2001000A), "2001000A - Cliente - GetSystemError (ACAMAPI_ERROR_GETSYSTEM)"},
        {qint32(0x20010B05), "20010B05 - Privilégio  Get User (ACAMAPI_ERROR_PRIVILEGEGETUSER)"},
        {qint32(0x20010B11), "20010B11 - (ACAMAPI_ERROR_PRIVILEGEGETLOG)"},
        {qint32(0x30010001), "30010001 - Server - Administrador não encontrado (ACSERVER_ERROR_ADMINNOTFOUND)"},
        {qint32(0x30010204), "30010204 - User - Não é Utilizador (ACSERVER_ERROR_NOUSER)"},
        {qint32(0x3001020D), "3001020D - User - Utilizador Já Existente (ACSERVER_ERROR_USER_EXIST)"},
        {qint32(0x30011000), "30011000 - Server - Erro Não Especificado (ACSERVER_ERROR_CUSTOMMESSAGE)"},
        // same wording, each with its own symbolic name
        {qint32(0x30010005), "30010005 - Server - Comprimento do Utilizado Inválido (ACSERVER_ERROR_INVALIDUSERIDLEN)"},
        {qint32(0x30010006),
         "30010006 - Server - Comprimento do Utilizado Inválido (ACSERVER_ERROR_INVALIDUSERIDLEN_2)"},
        {qint32(0x30010007),
         "30010007 - Server - Número de Impressões Digitais Inválido (ACSERVER_ERROR_INVALIDFINGERCNT)"},
        {qint32(0x30010008),
         "30010008 - Server - Número de Impressões Digitais Inválido (ACSERVER_ERROR_INVALIDFINGERCNT_2)"},
    };
    // Streaming std::hex makes a failure report the code in the same hexadecimal form as the
    // expected text.
    for (const Case& c : cases)
        EXPECT_EQ(AcServerErrorText(c.code), QString::fromUtf8(c.text)) << std::hex << c.code;
}

TEST(AcServerErrorText, UnlistedCodesGetTheUnspecifiedMessage) {
    struct Case {
        qint32 code;
        const char* text;
    };
    // Unlisted codes print the 32-bit pattern with no zero padding, so 0 gives "0" and 1 gives
    // "1", while -1 gives FFFFFFFF and the most negative value gives 80000000.
    const Case cases[] = {
        {0, "0 - Erro não Especificado [?]"},
        {1, "1 - Erro não Especificado [?]"},
        {qint32(0x3001001A), "3001001A - Erro não Especificado [?]"},
        {qint32(0x3001001F), "3001001F - Erro não Especificado [?]"},
        {qint32(0x30010026), "30010026 - Erro não Especificado [?]"},
        {qint32(0x3001004F), "3001004F - Erro não Especificado [?]"},
        {qint32(0x3001020F), "3001020F - Erro não Especificado [?]"},
        {qint32(0x20010013), "20010013 - Erro não Especificado [?]"},
        {-1, "FFFFFFFF - Erro não Especificado [?]"},
        {qint32(0x80000000), "80000000 - Erro não Especificado [?]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcServerErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(AcServerErrorText, TheTableHoldsEveryCode) {
    EXPECT_EQ(errorTextCount(), 156);
    // every code of the table is of one of the two families
    int listed = 0;
    // The scan covers 0x20010000 to 0x20010BFF (3072 codes) and 0x30010000 to 0x30011000 (4097
    // codes). Finding 156 listed codes here, the same as errorTextCount, shows that no table entry
    // lies outside these ranges.
    for (qint64 code = 0x20010000; code <= 0x30011000; ++code) {
        // Jumping straight to 0x30010000 checks that code in this same pass, and the loop's
        // increment then goes on to 0x30010001, so no code of the second family is skipped.
        if ((code > 0x20010BFF && code < 0x30010000))
            code = 0x30010000;
        // The "[?]" suffix appears only on the unspecified message, so any other text counts as a
        // listed code.
        if (!AcServerErrorText(qint32(code)).endsWith("[?]"))
            ++listed;
    }
    EXPECT_EQ(listed, 156);
}

TEST(TerminalStatusText, EveryStatusAndTheValuesAround) {
    struct Case {
        qint32 status;
        const char* text;
    };
    // 15 and 254 sit on each side of the gap before 255, and 256 and -1 lie outside the table; all
    // four must give an empty string.
    const Case cases[] = {
        {0, "Normal"},
        {1, "Desligado"},
        {2, "Não registado"},
        {3, "Em espera"},
        {4, "ID inválido"},
        {5, "Comprimento do cód. utilizador não correspondente"},
        {6, "Número de impressões digitais não correspondido"},
        {7, "Mac Address não correspondente"},
        {8, "Número de utilizadores não correspondente"},
        {9, "Erro de RTC"},
        {10, "Erro de função interna (callback function error)"},
        {11, "Erro na base de dados do terminal"},
        {12, "Erro de comunicações com o terminal"},
        {13, "ID's duplicados"},
        {14, "Versão do Firmware Inválida"},
        {255, "Outros Erros"},
        {15, ""},
        {254, ""},
        {256, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalStatusText(c.status), QString::fromUtf8(c.text)) << c.status;
}
