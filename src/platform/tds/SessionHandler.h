#pragma once
// Answers one logged-in client's requests from its embedded session: each
// request becomes the complete token stream of its reply.
#include "Positional.h"
#include "Requests.h"
#include "Tokens.h"
#include "platform/ado/Error.h"
#include "platform/ado/Session.h"
#include <map>
#include <memory>

namespace ado::embedded {
class EmbeddedSession;
}

namespace tds {

class SessionHandler {
public:
    SessionHandler(std::unique_ptr<ado::Session> session, QString serverName);
    ~SessionHandler();

    QByteArray batch(const SqlBatch& request);
    QByteArray rpc(const std::vector<RpcCall>& calls);
    QByteArray transaction(const TmRequest& request);

    // Called from the connection's reading thread while a request runs.
    void cancel();
    // Before each request: a cancel meant for the previous one must not stop it.
    void clearCancel();
    bool killed() const; // another session killed this one: its connection is to be closed

    QString database() const { return session_->currentDatabase(); }

private:
    struct Prepared {
        QString statement;
        std::vector<Declaration> declarations;
    };
    struct State {
        QString database;
        int transactions = 0;
    };

    State state() const;
    // Follows SET NO_BROWSETABLE and SET NOCOUNT (ON/OFF) in a statement that ran.
    void noteSetOptions(const QString& text);
    // ENVCHANGE (and INFO) tokens for what a request changed in the session.
    void reportChanges(TokenWriter& w, const State& before, bool rolledBack);
    void writeError(TokenWriter& w, const ado::Exception& e);
    // The result sets and counts of a batch; the last DONE of a plain batch is final.
    void writeOutcomes(TokenWriter& w, const ado::BatchResult& result, Token doneToken, bool last);

    // OUTPUT parameters to answer with RETURNVALUE: the call's ordinal and the value.
    using Outputs = std::vector<std::pair<std::uint16_t, RpcParam>>;

    void rpcCall(TokenWriter& w, const RpcCall& call, bool last);
    Outputs spExecuteSql(TokenWriter& w, const std::vector<RpcParam>& p);
    Outputs spPrepare(TokenWriter& w, const std::vector<RpcParam>& p);
    Outputs spPrepExec(TokenWriter& w, const std::vector<RpcParam>& p);
    Outputs spExecute(TokenWriter& w, const std::vector<RpcParam>& p);
    Outputs spUnprepare(TokenWriter& w, const std::vector<RpcParam>& p);
    static void need(const std::vector<RpcParam>& p, std::size_t index, const char* proc, const char* name);
    int handleOf(const RpcParam& p) const;
    static Outputs echoOutputs(const std::vector<RpcParam>& p, std::size_t first);
    static Outputs handleOutput(const std::vector<RpcParam>& p, int handle);
    void runStatement(TokenWriter& w, const QString& statement, const QString& declaration,
                      const std::vector<RpcParam>& values);
    // Runs a procedure by name; returns the OUTPUT parameters with the values it gave them.
    Outputs namedProcedure(TokenWriter& w, const RpcCall& call);
    int prepare(const QString& statement, const QString& declaration);

    std::unique_ptr<ado::Session> session_;
    ado::embedded::EmbeddedSession* embedded_ = nullptr;
    QString serverName_;
    std::map<int, Prepared> prepared_;
    int nextHandle_ = 1;
    std::uint64_t transactionId_ = 0;
    std::uint64_t nextTransactionId_ = 1;
    bool browse_ = false;           // SET NO_BROWSETABLE ON: results carry TABNAME and COLINFO
    bool noCount_ = false;          // SET NOCOUNT ON: DONE tokens carry no row count
    std::int32_t returnStatus_ = 0; // what the procedure a call named RETURNed
};

} // namespace tds
