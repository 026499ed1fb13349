/*
 * Builds each SQL Server error the embedded server reports as an Exception carrying that server's
 * error number and message text, with the caller's names spliced into the text. Each helper only
 * constructs the exception; callers throw it or hand it to a SQLite function context. Several
 * helpers share one number and differ only in their wording. The two classifiers at the end decide
 * what a number does to a batch: endsOnlyTheStatement names the errors after which the batch goes
 * on, and isSyntaxError names those found while the batch is compiled.
 */
#pragma once
// The SQL Server errors the embedded server raises, one helper each, with SQL Server's
// number and text: "throw sqlerr::invalidObjectName(name);", or from a SQLite function
// "raiseServerError(ctx, sqlerr::divideByZero());".
#include "platform/ado/Error.h"
#include <QString>

namespace ado::embedded::sqlerr {

// The login is spliced in between single quotes as given, with no case change or trimming.
inline Exception notAValidLogin(const QString& login) {
    return Exception(15007, "'" + login + "' is not a valid login or you do not have permission.");
}
// 2812 is in endsOnlyTheStatement's list, so a failed call to a missing procedure ends only its
// own statement.
inline Exception procedureNotFound(const QString& procedure) {
    return Exception(2812, "Could not find stored procedure '" + procedure + "'.");
}
// Neither name is quoted. notAParameter("@x", "p") reads "@x is not a parameter for procedure p.";
// 8145 also ends only the statement.
inline Exception notAParameter(const QString& parameter, const QString& procedure) {
    return Exception(8145, parameter + " is not a parameter for procedure " + procedure + ".");
}
// 8144, like 8145, ends only the statement.
inline Exception tooManyArguments(const QString& procedure) {
    return Exception(8144, "Procedure or function " + procedure + " has too many arguments specified.");
}
// The role name is quoted as given.
inline Exception notAFixedRole(const QString& role) {
    return Exception(15412, "'" + role + "' is not a known fixed role.");
}
// The name sits in parentheses, not quotes.
inline Exception notAUserRoleOrLogin(const QString& name) {
    return Exception(15198, "The name supplied (" + name + ") is not a user, role, or aliased login.");
}
// Takes no argument, so its text never varies.
inline Exception noPermissionForAction() {
    return Exception(15247, "User does not have permission to perform this action.");
}
// Shares 15151 with cannotAlterLogin; only the verb in the text differs.
inline Exception cannotDropLogin(const QString& login) {
    return Exception(15151,
                     "Cannot drop the login '" + login + "', because it does not exist or you do not have permission.");
}
inline Exception cannotAlterLogin(const QString& login) {
    return Exception(15151, "Cannot alter the login '" + login +
                                "', because it does not exist or you do not have permission.");
}
// 15023 when adding a user that exists; 15008 below is for one that is missing.
inline Exception userAlreadyExists(const QString& user) {
    return Exception(15023, "User, group, or role '" + user + "' already exists in the current database.");
}
inline Exception userNotInDatabase(const QString& user) {
    return Exception(15008, "User '" + user + "' does not exist in the current database.");
}
// Fixed text, number 18452.
inline Exception untrustedDomain() {
    return Exception(
        18452, "Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.");
}
// The database name goes in double quotes.
inline Exception cannotOpenRequestedDatabase(const QString& database) {
    return Exception(4060, "Cannot open database \"" + database + "\" requested by the login. The login failed.");
}
// 208 is not in endsOnlyTheStatement's list, so a missing object ends the whole batch.
inline Exception invalidObjectName(const QString& name) {
    return Exception(208, "Invalid object name '" + name + "'.");
}
// The identifier is quoted with double quotes; the column errors below use single quotes.
inline Exception multiPartIdentifierNotBound(const QString& identifier) {
    return Exception(4104, "The multi-part identifier \"" + identifier + "\" could not be bound.");
}
// 207 for a missing column, 209 below for one that more than one table provides.
inline Exception invalidColumnName(const QString& column) {
    return Exception(207, "Invalid column name '" + column + "'.");
}
inline Exception ambiguousColumnName(const QString& column) {
    return Exception(209, "Ambiguous column name '" + column + "'.");
}
inline Exception duplicateKeyRow(const QString& table, const QString& index) {
    return Exception(2601, "Cannot insert duplicate key row in object 'dbo." + table + "' with unique index '" + index +
                               "'.");
}
// The form without a constraint name; keyViolation below carries the name and shares 2627.
inline Exception primaryKeyViolation(const QString& table) {
    return Exception(2627,
                     "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object 'dbo." + table + "'.");
}
// 102 counts as a syntax error in isSyntaxError, so no statement of the batch runs.
inline Exception syntaxErrorNear(const QString& text) {
    return Exception(102, "Incorrect syntax near '" + text + "'.");
}
// Shares 195 with notASetOption, and both count as syntax errors.
inline Exception notABuiltInFunction(const QString& function) {
    return Exception(195, "'" + function + "' is not a recognized built-in function name.");
}
// Uses 50000, the number raisedError also uses, and prefixes the message with "Embedded server: ".
// Since 50000 is not in the statement list, a storage failure ends the batch.
inline Exception storageFailure(const QString& message) { return Exception(50000, "Embedded server: " + message); }
// 3902 and 3903 both end only the statement.
inline Exception commitWithoutBegin() {
    return Exception(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}
inline Exception rollbackWithoutBegin() {
    return Exception(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}
// The column name is quoted as given.
inline Exception cannotUpdateIdentity(const QString& column) {
    return Exception(8102, "Cannot update identity column '" + column + "'.");
}
// The same text as cannotFindObjectToIndex and cannotFindObjectToAlter, under numbers 4701, 1088
// and 4902.
inline Exception cannotFindObjectToTruncate(const QString& name) {
    return Exception(4701, "Cannot find the object \"" + name +
                               "\" because it does not exist or you do not have permissions.");
}
// Number 911 for an unknown database, and 916 below for a database the login may not enter.
inline Exception databaseDoesNotExist(const QString& database) {
    return Exception(911, "Database '" + database + "' does not exist. Make sure that the name is entered correctly.");
}
// The login and the database are both in double quotes.
inline Exception cannotAccessDatabase(const QString& login, const QString& database) {
    return Exception(916, "The server principal \"" + login + "\" is not able to access the database \"" + database +
                              "\" under the current security context.");
}
// Number 137, the error declareVariables reports for a variable used before its DECLARE; the name
// is spliced in as given, @ included.
inline Exception mustDeclareScalarVariable(const QString& variable) {
    return Exception(137, "Must declare the scalar variable \"" + variable + "\".");
}
// Shares 195 with notABuiltInFunction.
inline Exception notASetOption(const QString& option) {
    return Exception(195, "'" + option + "' is not a recognized SET option.");
}
// Both names are single-quoted.
inline Exception duplicateColumnName(const QString& column, const QString& table) {
    return Exception(2705, "Column names in each table must be unique. Column name '" + column + "' in table '" +
                               table + "' is specified more than once.");
}
// The list of allowed types is fixed text; only the column varies.
inline Exception identityColumnType(const QString& column) {
    return Exception(2749, "Identity column '" + column +
                               "' must be of data type int, bigint, smallint, tinyint, or decimal or numeric with a "
                               "scale of 0, and constrained to be nonnullable.");
}
// 8147 covers IDENTITY on a nullable column, and 2744 below covers a second identity column.
inline Exception identityOnNullableColumn(const QString& column, const QString& table) {
    return Exception(8147,
                     "Could not create IDENTITY attribute on nullable column '" + column + "', table '" + table + "'.");
}
// Both the table, prefixed with "dbo.", and the index name go into the text.
inline Exception duplicateKeyOnCreateIndex(const QString& table, const QString& index) {
    return Exception(
        1505,
        "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the object name 'dbo." +
            table + "' and the index name '" + index + "'.");
}
// Number 1911.
inline Exception columnNotInTarget(const QString& column) {
    return Exception(1911, "Column name '" + column + "' does not exist in the target table or view.");
}
// Number 8111; only the table is named, not the column.
inline Exception primaryKeyOnNullableColumn(const QString& table) {
    return Exception(8111, "Cannot define PRIMARY KEY constraint on nullable column in table '" + table + "'.");
}
// Number 2714.
inline Exception objectAlreadyExists(const QString& name) {
    return Exception(2714, "There is already an object named '" + name + "' in the database.");
}
// Number 2744.
inline Exception multipleIdentityColumns(const QString& table) {
    return Exception(2744, "Multiple identity columns specified for table '" + table +
                               "'. Only one identity column per table is allowed.");
}
// Number 8110, for a second PRIMARY KEY in one definition; 1779 below is for a table that already
// has one.
inline Exception multiplePrimaryKeys(const QString& table) {
    return Exception(8110, "Cannot add multiple PRIMARY KEY constraints to table '" + table + "'.");
}
// Number 1088.
inline Exception cannotFindObjectToIndex(const QString& name) {
    return Exception(1088, "Cannot find the object \"" + name +
                               "\" because it does not exist or you do not have permissions.");
}
// The table is prefixed with "dbo.".
inline Exception indexAlreadyExists(const QString& index, const QString& table) {
    return Exception(1913, "The operation failed because an index or statistics with name '" + index +
                               "' already exists on table 'dbo." + table + "'.");
}
// existing is the clustered index already on the table, which the text asks to drop first.
inline Exception secondClusteredIndex(const QString& table, const QString& existing) {
    return Exception(1902, "Cannot create more than one clustered index on table 'dbo." + table +
                               "'. Drop the existing clustered index '" + existing + "' before creating another.");
}
// Number 4902.
inline Exception cannotFindObjectToAlter(const QString& name) {
    return Exception(4902, "Cannot find the object \"" + name +
                               "\" because it does not exist or you do not have permissions.");
}
// Number 1779.
inline Exception primaryKeyAlreadyDefined(const QString& table) {
    return Exception(1779, "Table '" + table + "' already has a primary key defined on it.");
}
// Only column and table vary inside the long fixed text.
inline Exception addedColumnMustAllowNulls(const QString& column, const QString& table) {
    return Exception(
        4901,
        "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT definition specified, "
        "or the column being added is an identity or timestamp column, or alternatively if none of the previous "
        "conditions are satisfied the table must be empty to allow addition of this column. Column '" +
            column + "' cannot be added to non-empty table '" + table +
            "' because it does not satisfy these conditions.");
}
// Shares 4924 with dropColumnMissing; only the ALTER COLUMN / DROP COLUMN wording differs.
inline Exception alterColumnMissing(const QString& column, const QString& table) {
    return Exception(4924, "ALTER TABLE ALTER COLUMN failed because column '" + column + "' does not exist in table '" +
                               table + "'.");
}
// Number 5074: the object first, then the column it depends on.
inline Exception dependentOnColumn(const QString& object, const QString& column) {
    return Exception(5074, "The object '" + object + "' is dependent on column '" + column + "'.");
}
inline Exception dropColumnMissing(const QString& column, const QString& table) {
    return Exception(4924, "ALTER TABLE DROP COLUMN failed because column '" + column + "' does not exist in table '" +
                               table + "'.");
}
// Number 4923.
inline Exception onlyDataColumn(const QString& column, const QString& table) {
    return Exception(4923, "ALTER TABLE DROP COLUMN failed because '" + column +
                               "' is the only data column in table '" + table +
                               "'. A table must have at least one data column.");
}
// Number 3728.
inline Exception notAConstraint(const QString& name) { return Exception(3728, "'" + name + "' is not a constraint."); }
// 3701 is shared by the table, database and procedure drop errors.
inline Exception cannotDropTable(const QString& table) {
    return Exception(3701,
                     "Cannot drop the table '" + table + "', because it does not exist or you do not have permission.");
}
// Table and index are joined with a dot inside one pair of quotes: 'Orders.IX_Name'.
inline Exception cannotDropIndex(const QString& table, const QString& index) {
    return Exception(3703, "Cannot drop the index '" + table + "." + index +
                               "', because it does not exist or you do not have permission.");
}
// constraintKind is spliced before "constraint", for example "PRIMARY KEY".
inline Exception explicitDropIndexNotAllowed(const QString& table, const QString& index,
                                             const QString& constraintKind) {
    return Exception(3723, "An explicit DROP INDEX is not allowed on index '" + table + "." + index +
                               "'. It is being used for " + constraintKind + " constraint enforcement.");
}
// Number 3702.
inline Exception databaseInUse(const QString& database) {
    return Exception(3702, "Cannot drop database \"" + database + "\" because it is currently in use.");
}
// Number 3701, as for tables and procedures.
inline Exception cannotDropDatabase(const QString& database) {
    return Exception(3701, "Cannot drop the database '" + database +
                               "', because it does not exist or you do not have permission.");
}
// Number 226.
inline Exception createDatabaseInTransaction() {
    return Exception(226, "CREATE DATABASE statement not allowed within multi-statement transaction.");
}
// The database named in the text is always master.
inline Exception createDatabaseDenied() {
    return Exception(262, "CREATE DATABASE permission denied in database 'master'.");
}
// rest is the text after the opening quote, spliced between single quotes.
inline Exception unclosedQuotationMark(const QString& rest) {
    return Exception(105, "Unclosed quotation mark after the character string '" + rest + "'.");
}
// Number 113.
inline Exception missingEndComment() { return Exception(113, "Missing end comment mark '*/'."); }
// Number 18456.
inline Exception loginFailed(const QString& login) {
    return Exception(18456, "Login failed for user '" + login + "'.");
}
// Shares 5123 with cannotSetFilePermissions; only the failed step in the text differs.
inline Exception cannotCreateFile(const QString& path) {
    return Exception(
        5123, "CREATE FILE encountered operating system error while attempting to open or create the physical file '" +
                  path + "'.");
}
// Number 5123.
inline Exception cannotSetFilePermissions(const QString& path) {
    return Exception(5123,
                     "CREATE FILE encountered operating system error while attempting to set the permissions of '" +
                         path + "'.");
}
// The same number and text as databaseAlreadyExists("master").
inline Exception masterAlreadyExists() {
    return Exception(1801, "Database 'master' already exists. Choose a different database name.");
}
// Number 15025.
inline Exception principalAlreadyExists(const QString& name) {
    return Exception(15025, "The server principal '" + name + "' already exists.");
}
// Number 1801.
inline Exception databaseAlreadyExists(const QString& database) {
    return Exception(1801, "Database '" + database + "' already exists. Choose a different database name.");
}
// Number 191.
inline Exception nestedTooDeeply() {
    return Exception(
        191,
        "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries.");
}
// 156 counts as a syntax error.
inline Exception syntaxErrorNearKeyword(const QString& keyword) {
    return Exception(156, "Incorrect syntax near the keyword '" + keyword + "'.");
}
// "#1" is fixed text; only the type name varies.
inline Exception unknownDataType(const QString& type) {
    return Exception(2715, "Column, parameter, or variable #1: Cannot find data type " + type + ".");
}
inline Exception invalidLengthOrPrecision(const QString& length) {
    return Exception(1001, "Line 1: Length or precision specification " + length + " is invalid.");
}
// count is a string, so wrongArgumentCount("LEFT", "2") reads "The LEFT function requires 2
// argument(s)." 174 counts as a syntax error.
inline Exception wrongArgumentCount(const QString& function, const QString& count) {
    return Exception(174, "The " + function + " function requires " + count + " argument(s).");
}
// Number 259.
inline Exception adHocCatalogUpdate() { return Exception(259, "Ad hoc updates to system catalogs are not allowed."); }
inline Exception identityInsertOff(const QString& table) {
    return Exception(544, "Cannot insert explicit value for identity column in table '" + table +
                              "' when IDENTITY_INSERT is set to OFF.");
}
// 110 when the VALUES clause is longer than the column list; 109 below when it is shorter.
inline Exception fewerInsertColumnsThanValues() {
    return Exception(
        110, "There are fewer columns in the INSERT statement than values specified in the VALUES clause. The number "
             "of values in the VALUES clause must match the number of columns specified in the INSERT statement.");
}
// Number 109.
inline Exception moreInsertColumnsThanValues() {
    return Exception(
        109, "There are more columns in the INSERT statement than values specified in the VALUES clause. The number of "
             "values in the VALUES clause must match the number of columns specified in the INSERT statement.");
}
// The escape character goes in double quotes.
inline Exception invalidLikeEscape(const QString& escape) {
    return Exception(506, "The invalid escape character \"" + escape + "\" was specified in a LIKE predicate.");
}
// Number 241.
inline Exception dateConversionFailed() {
    return Exception(241, "Conversion failed when converting date and/or time from character string.");
}
// 155 is shared by the dateadd, datediff and datepart option errors.
inline Exception notADateaddOption(const QString& option) {
    return Exception(155, "'" + option + "' is not a recognized dateadd option.");
}
// Number 155.
inline Exception notADatediffOption(const QString& option) {
    return Exception(155, "'" + option + "' is not a recognized datediff option.");
}
// Number 155.
inline Exception notADatepartOption(const QString& option) {
    return Exception(155, "'" + option + "' is not a recognized datepart option.");
}
// 537 for SUBSTRING; LEFT and RIGHT below share 536.
inline Exception invalidSubstringLength() {
    return Exception(537, "Invalid length parameter passed to the substring function.");
}
// Number 536.
inline Exception invalidLeftLength() { return Exception(536, "Invalid length parameter passed to the left function."); }
// Number 536.
inline Exception invalidRightLength() {
    return Exception(536, "Invalid length parameter passed to the right function.");
}
// Shares 281 with invalidDateInputStyle; this one is for datetime to string, the other for string
// to datetime.
inline Exception invalidDateStyle(const QString& style) {
    return Exception(281, style + " is not a valid style number when converting from datetime to a character string.");
}
// 8152 ends only the statement.
inline Exception wouldBeTruncated() { return Exception(8152, "String or binary data would be truncated."); }
// The same number and text as arithmeticOverflow("datetime").
inline Exception datetimeOverflow() {
    return Exception(8115, "Arithmetic overflow error converting expression to data type datetime.");
}
// Number 242.
inline Exception dateOutOfRange() {
    return Exception(242, "The conversion of a varchar data type to a datetime data type resulted in an out-of-range "
                          "value.");
}
// Number 517.
inline Exception datetimeAddOverflow() {
    return Exception(517, "Adding a value to a 'datetime' column caused an overflow.");
}
// Number 281.
inline Exception invalidDateInputStyle(const QString& style) {
    return Exception(281, style + " is not a valid style number when converting to datetime.");
}
// Uses 50000, so it ends the batch.
inline Exception hijriStylesNotImplemented() {
    return Exception(50000, "Not implemented in the embedded server: the Hijri date styles (130, 131).");
}
// Number 2741.
inline Exception unsupportedDateFormat(const QString& order) {
    return Exception(2741, "SET DATEFORMAT date order '" + order + "' is not supported.");
}
// Number 1062.
inline Exception topWithTiesWithoutOrderBy() {
    return Exception(1062, "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause.");
}
// 10753 for a missing OVER; 4112 below for an OVER without ORDER BY.
inline Exception functionNeedsOver(const QString& function) {
    return Exception(10753, "The function '" + function + "' must have an OVER clause.");
}
// Number 4112.
inline Exception functionNeedsOrderedOver(const QString& function) {
    return Exception(4112, "The function '" + function + "' must have an OVER clause with ORDER BY.");
}
// The same wording as imageConversionNotAllowed("datetime"), under the same number, 529.
inline Exception imageToDatetime() {
    return Exception(529, "Explicit conversion from data type image to datetime is not allowed.");
}
// Number 8114.
inline Exception errorConvertingDataType(const QString& from, const QString& to) {
    return Exception(8114, "Error converting data type " + from + " to " + to + ".");
}
// 245 is not in the statement list, so a failed conversion ends the batch.
inline Exception conversionFailed(const QString& fromType, const QString& value, const QString& toType) {
    return Exception(245, "Conversion failed when converting the " + fromType + " value '" + value + "' to data type " +
                              toType + ".");
}
// Number 529.
inline Exception imageConversionNotAllowed(const QString& type) {
    return Exception(529, "Explicit conversion from data type image to " + type + " is not allowed.");
}
// 8115 ends only the statement.
inline Exception arithmeticOverflow(const QString& type) {
    return Exception(8115, "Arithmetic overflow error converting expression to data type " + type + ".");
}
// 201 ends only the statement; the parameter name is quoted as given, @ included.
inline Exception parameterNotSupplied(const QString& procedure, const QString& parameter) {
    return Exception(201, "Procedure or function '" + procedure + "' expects parameter '" + parameter +
                              "', which was not supplied.");
}
// keyViolation("UNIQUE KEY", "UQ_Code", "Items") reads "Violation of UNIQUE KEY constraint
// 'UQ_Code'. Cannot insert duplicate key in object 'dbo.Items'."
inline Exception keyViolation(const QString& constraintKind, const QString& constraint, const QString& table) {
    return Exception(2627, "Violation of " + constraintKind + " constraint '" + constraint +
                               "'. Cannot insert duplicate key in object 'dbo." + table + "'.");
}
// verb ends the text, so "INSERT" gives "... INSERT fails." 515 ends only the statement.
inline Exception nullNotAllowed(const QString& column, const QString& table, const QString& verb) {
    return Exception(515, "Cannot insert the value NULL into column '" + column + "', table '" + table +
                              "'; column does not allow nulls. " + verb + " fails.");
}
// Number 134, for a name declared twice in one batch or procedure.
inline Exception variableAlreadyDeclared(const QString& variable) {
    return Exception(
        134,
        "The variable name '" + variable +
            "' has already been declared. Variable names must be unique within a query batch or stored procedure.");
}
// The value is passed as a string and spliced in unquoted; 220 ends only the statement.
inline Exception overflowForType(const QString& type, const QString& value) {
    return Exception(220, "Arithmetic overflow error for data type " + type + ", value = " + value + ".");
}
// Number 15009.
inline Exception objectNotInDatabase(const QString& object, const QString& database) {
    return Exception(15009, "The object '" + object + "' does not exist in database '" + database +
                                "' or is invalid for this operation.");
}
// Number 15409.
inline Exception notARole(const QString& role) { return Exception(15409, "'" + role + "' is not a role."); }
// Number 15014.
inline Exception roleNotInDatabase(const QString& role) {
    return Exception(15014, "The role '" + role + "' does not exist in the current database.");
}
// Number 15410.
inline Exception userOrRoleNotInDatabase(const QString& name) {
    return Exception(15410, "User or role '" + name + "' does not exist in this database.");
}
// Fixed text, number 15109.
inline Exception cannotChangeSystemDatabaseOwner() {
    return Exception(15109, "Cannot change the owner of the master, model, tempdb or distribution database.");
}
// Fixed text, number 15110.
inline Exception ownerAlreadyUser() {
    return Exception(15110, "The proposed new database owner is already a user or aliased in the database.");
}
// 8134 ends only the statement.
inline Exception divideByZero() { return Exception(8134, "Divide by zero error encountered."); }
// op is the operator's name as it reads in the text, for example "equal to".
inline Exception incompatibleInOperator(const QString& left, const QString& right, const QString& op) {
    return Exception(402, "The data types " + left + " and " + right + " are incompatible in the " + op + " operator.");
}

// Stored procedures and the procedural statements.
inline Exception cannotDropProcedure(const QString& name) {
    // Number 3701.
    return Exception(3701, "Cannot drop the procedure '" + name +
                               "', because it does not exist or you do not have permission.");
}
// The parameter goes in double quotes.
inline Exception notAnOutputParameter(const QString& parameter) {
    return Exception(8162, "The formal parameter \"" + parameter +
                               "\" was not declared as an OUTPUT parameter, but the actual parameter passed in "
                               "requested output.");
}
// Number 179.
inline Exception outputOfConstant() {
    return Exception(179, "Cannot use the OUTPUT option when passing a constant to a stored procedure.");
}
// position fills %1: namedThenPositional(3) begins "Must pass parameter number 3 and subsequent
// parameters...".
inline Exception namedThenPositional(int position) {
    return Exception(119, QString("Must pass parameter number %1 and subsequent parameters as '@name = value'. After "
                                  "the form '@name = value' has been used, all subsequent parameters must be passed "
                                  "in the form '@name = value'.")
                              .arg(position));
}
// The limit of 32 is fixed text.
inline Exception procedureNestingExceeded() {
    return Exception(217, "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
}
// Number 111.
inline Exception procedureNotFirstInBatch() {
    return Exception(111, "'CREATE/ALTER PROCEDURE' must be the first statement in a query batch.");
}
// Only an exact "BREAK" gives 135; any other text, lowercase "break" included, gives 136.
inline Exception outsideWhile(const QString& statement) {
    return Exception(statement == "BREAK" ? 135 : 136,
                     "Cannot use a " + statement + " statement outside the scope of a WHILE statement.");
}
// Number 178, for RETURN with a value outside a procedure.
inline Exception returnValueNotAllowed() {
    return Exception(178, "A RETURN statement with a return value cannot be used in this context.");
}
// Number 141.
inline Exception assignmentWithRetrieval() {
    return Exception(141, "A SELECT statement that assigns a value to a variable must not be combined with "
                          "data-retrieval operations.");
}
// The three numbers fill %1 to %3 in order: (50001, 16, 1) gives "Error 50001, severity 16, state
// 1 was raised...". raiseError throws it for a numeric first argument.
inline Exception userMessageNotFound(qint64 number, int severity, int state) {
    return Exception(18054, QString("Error %1, severity %2, state %3 was raised, but no message with that error "
                                    "number was found in sys.messages. If error is larger than 50000, make sure the "
                                    "user-defined message is added using sp_addmessage.")
                                .arg(number)
                                .arg(severity)
                                .arg(state));
}
// Number 2754; raiseError throws it for severities above 18.
inline Exception severityNeedsSysadmin() {
    return Exception(2754, "Error severity levels greater than 18 can only be specified by members of the sysadmin "
                           "role, using the WITH LOG option.");
}
// The text is used as given under 50000; raiseError records it for severities of 11 and above.
inline Exception raisedError(const QString& text) { return Exception(50000, text); }
// Number 15197.
inline Exception noTextForObject(const QString& name) {
    return Exception(15197, "There is no text for object '" + name + "'.");
}

// The errors that end only their statement; the batch goes on with the next one. Any other error
// ends the batch (a conversion error such as 245, a missing object ...).
inline bool endsOnlyTheStatement(qint32 number) {
    // Any number not listed, 50000 and the syntax errors included, ends the whole batch.
    static constexpr qint32 kStatementErrors[] = {
        2627, 2601, 515, 547, 8152, 8134, 8115, 220, 512, 2812, 3902, 3903, 8144, 8145, 201,
    };
    // A linear search over the fixed list.
    for (const qint32 n : kStatementErrors)
        if (n == number)
            return true;
    // Unknown and zero numbers end the batch.
    return false;
}

// Errors found while the batch is compiled: none of its statements runs.
inline bool isSyntaxError(qint32 number) { return number == 102 || number == 156 || number == 174 || number == 195; }

} // namespace ado::embedded::sqlerr
