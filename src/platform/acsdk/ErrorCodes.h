/*
 * Plain constants that reply codes and the SDK's own results are compared against; the numbers
 * travel unchanged in reply frames and are stored unchanged in LastError.
 */
#pragma once
// The SDK's error codes that this layer and the simulator produce or test.
// 0 is success; 0x2001xxxx are raised on the client side, 0x3001xxxx by the server.
#include <QtGlobal>

namespace acsdk::err {

constexpr qint32 Ok = 0;

// client side
constexpr qint32 General = 0x20010000;
constexpr qint32 InvalidParameter = 0x20010003;
constexpr qint32 InvalidUserIdLen = 0x2001000C;
// The channel returns this for a refused or lost connection, an invalid port, or a transport
// failure during a call or the hello.
constexpr qint32 ConnectionFail = 0x20010101;
// The channel returns this when no reply with the call's sequence number arrives before the
// deadline, and it closes the connection.
constexpr qint32 Timeout = 0x20010103;
constexpr qint32 InvalidFwPath = 0x20010802;

// server side
constexpr qint32 ServerGeneral = 0x30010000;
// AccessManager's Connect may report this while the connection stays open, since it is an answer
// from the server.
constexpr qint32 AdminNotFound = 0x30010001;
constexpr qint32 InvalidUserIdLenServer = 0x30010005;
constexpr qint32 InvalidFingerCount = 0x30010007;
constexpr qint32 NodeUserNotEmpty = 0x3001000C;
constexpr qint32 UserNotFound = 0x3001000D;
constexpr qint32 InvalidRmVersion = 0x30010012;
constexpr qint32 NotSupported = 0x30010013;
constexpr qint32 DbError = 0x30010017;
constexpr qint32 InvalidTemplateCount = 0x30010018;
constexpr qint32 NotLogin = 0x30010021;
constexpr qint32 InvalidAuthType = 0x30010023;
constexpr qint32 InvalidParamId = 0x30010051;
constexpr qint32 UserNotAdmin = 0x30010201;
constexpr qint32 AuthFail = 0x30010203;
constexpr qint32 NoUser = 0x30010204;
constexpr qint32 RegistDate = 0x30010208;
constexpr qint32 UserIdConflict = 0x3001020A;
constexpr qint32 InvalidParam = 0x3001020B;
constexpr qint32 DuplicateRfid = 0x3001020C;
constexpr qint32 UserExist = 0x3001020D;
constexpr qint32 InvalidAuthTypeFpData = 0x30010211;
constexpr qint32 InvalidNodeStatus = 0x30010402;
constexpr qint32 InvalidNodeId = 0x30010405;
constexpr qint32 NodeNotRegistered = 0x30010408;
constexpr qint32 NoFirmware = 0x30010802;
constexpr qint32 InvalidFirmware = 0x30010805;
constexpr qint32 InvalidPrivId = 0x30010901;

} // namespace acsdk::err
