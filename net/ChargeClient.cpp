// Placeholder bodies: the billing client's wire work comes with its own change.
#include "net/ChargeClient.h"

namespace VokNet {

CChargeProcClient::CChargeProcClient() = default;
CChargeProcClient::~CChargeProcClient() = default;
// Returns false whatever the arguments and leaves the link, the records and the last error text as
// they were, so the return value is all a caller has to go by.
bool CChargeProcClient::InitClient(uint32_t, uint32_t, const char*) { return false; }
void CChargeProcClient::ReleaseClient() {}
void CChargeProcClient::sendLogIn(const char*, const char*, const char*, uint32_t, uint32_t) {}
void CChargeProcClient::sendStartBilling(const char*, const char*, const char*, uint32_t, uint32_t) {}
void CChargeProcClient::sendStopBilling(const char*) {}
void CChargeProcClient::sendLogOut(const char*) {}
void CChargeProcClient::sendBuyItem(const char*, int32_t, int32_t) {}
void CChargeProcClient::sendStopBillingAll() {}
// Both loops answer 1 without reading the link, so no record's state or answered flag changes
// through them.
int CChargeProcClient::GateLoop() { return 1; }
int CChargeProcClient::ProcessNetMsg() { return 1; }
int CChargeProcClient::GetConnectState() const { return 0; }

}  // namespace VokNet
