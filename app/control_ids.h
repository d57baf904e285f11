/*
 * Integer identifiers of the main dialog's controls; most are buttons that
 * ReaderDemoDlg::OnCommand routes to an operation, and the rest are edits, the region combo box
 * and the photo frame.
 */
#pragma once
// Control identifiers of the main dialog (resource 102).

namespace readerdemo::id {

constexpr int kOpenClose = 1000;
// The combo box whose selected index picks the region code at open; it is disabled while the
// reader is open.
constexpr int kRegion = 1001;
constexpr int kReadCardNo = 1004;
constexpr int kOperate4442 = 1008;
constexpr int kOperate4428 = 1009;
constexpr int kInitTempCard = 1010;
constexpr int kReadHealthCardNo = 1012;
constexpr int kReadUninitFormalCard = 1013;
constexpr int kReadHealthCardInfo = 1014;
constexpr int kReadCardInfo = 1019;
constexpr int kInitFormalCard = 1020;
constexpr int kModifyFormalCard = 1021;
constexpr int kReadCardIdentifier = 1022;
// Starts with the text 0507, set by DoDataExchange.
constexpr int kSiteNo = 1023;
constexpr int kPinInputAgain = 1028;
constexpr int kPinInputNew = 1029;
constexpr int kPinModifyDone = 1030;
constexpr int kReadIdDocumentLegacy = 1031;
constexpr int kRegionCode = 1032;
constexpr int kScanOnce = 1034;
constexpr int kScanAutoMode = 1035;
constexpr int kScanManualMode = 1036;
constexpr int kReadIdDocument = 1037;
constexpr int kReadBankChipCard = 1038;
constexpr int kReadBankStripe = 1039;
constexpr int kPinInput = 1040;
constexpr int kPinInputOld = 1041;
constexpr int kPhoto = 1042;
constexpr int kPinInputNewAgain = 1043;
constexpr int kReadStripeTracks = 1044;
// Starts with the text 30, set by DoDataExchange.
constexpr int kStripeTimeout = 1045;
// The two track edits start disabled, and ResetControls empties them.
constexpr int kTrack2 = 1046;
constexpr int kTrack3 = 1047;
constexpr int kScanAutoInterval = 1048;
constexpr int kLegacyInsurancePinPad = 1051;
constexpr int kReadBasicInfo = 1052;
// Starts with the text 10, set by OnInitDialog.
constexpr int kScanTime = 1053;
constexpr int kReadInsuranceCard = 1054;
constexpr int kPharmacyPinPad = 1055;
constexpr int kCheckPsam = 1056;
constexpr int kVersionCheck = 1057;

}  // namespace readerdemo::id
