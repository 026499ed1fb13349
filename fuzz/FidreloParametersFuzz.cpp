// fidrelo's parameter string: either a job with every required field, or an error text.
#include "FuzzText.h"
#include "fidrelo/FidreloJob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString error;
    const auto job = fidrelo::parseParameters(fuzz::textOf(data, size), error);
    // The != makes this an exclusive or: a job must come back with an empty error, and a refusal
    // must come back with a non-empty error text, so no job with no reason also aborts.
    fuzz::require(job.has_value() != !error.isEmpty(), "a refusal says why, an accepted job says nothing");
    if (!job)
        return 0;
    for (const QString* field :
         {&job->server, &job->database, &job->table, &job->sourceColumn, &job->destinationColumn, &job->countColumn})
        fuzz::require(!field->trimmed().isEmpty(), "required fields are present");
    const QString quoted = fidrelo::quoteName(job->table);
    fuzz::require(quoted.startsWith(u'[') && quoted.endsWith(u']'), "a quoted name stays bracketed");
    // After each doubled "]]" is dropped from the inside of the quoted name, any single "]" left
    // would close the name early; for the table a]b this passes only for [a]]b], whose inside
    // reduces to ab.
    fuzz::require(quoted.mid(1, quoted.size() - 2).replace("]]", "").count(u']') == 0,
                  "no bracket inside a quoted name ends it");
    return 0;
}
