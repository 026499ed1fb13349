#pragma once
// What the stages of one run hand to each other.
#include "acserver/cUser.h"
#include <QByteArray>
#include <QString>
#include <vector>

struct NodeRecord {
    qint32 NodeID = 0;
    QString NodeName;
    QString NodeDescription;
    QString Reserved1;
    QString Reserved2;
};

struct RunContext {
    static constexpr const char* AdminID = "9999999999";

    QString address;
    qint16 port = 0;
    QString adminPassword; // deciphered; never logged
    qint16 adminAuthType = 0;
    QString adminRf1;
    QString adminRf2;
    bool SourceIsArdun = false;
    QByteArray adminTemplate;
    qint16 adminTemplateCount = 0;
    // Lower bound 0. Starts as one empty record; NodeCount says how many the
    // server reported, so that placeholder is never taken for a terminal 0.
    std::vector<NodeRecord> NodeList{NodeRecord{}};
    int NodeCount = 0;
    acserver::cUserCOL RunUsers;
};
