// A result set saved in the XML persistence form: reading either gives a table
// whose rows are as wide as its columns or refuses with the format's error.
#include "FuzzText.h"
#include "platform/ado/Error.h"
#include "platform/ado/PersistedRecordset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ado::ResultTable table = ado::PersistedRecordset::parse(fuzz::bytesOf(data, size));
        fuzz::require(!table.columns.empty(), "a table read has columns");
        for (const ado::Row& row : table.rows)
            fuzz::require(row.size() == table.columns.size(), "every row as wide as the columns");
    } catch (const ado::Exception& e) {
        fuzz::require(e.number() == ado::errc::PersistedFormatInvalid, "a refusal is the format's error");
    }
    return 0;
}
