#pragma once
// The one process-wide set of fixed-width result buffers that card operations pass to the
// reader libraries as outputs. Widths are part of the contract with the libraries and
// include the terminating zero.
#include <cstddef>

namespace readerdemo {

struct CardResult {
  char warning[1024];
  char error[1024];
  char cardType[3];
  char cardNo[20];
  char issuer[25];
  char issueDate[24];
  char certType[3];
  char certNo[20];
  char name[51];
  char sex[3];
  char birthday[9];
  char company[70];
  char address[80];
  char phone[20];
  char nation[5];
};

CardResult& TheCardResult();

// Zero-fills every buffer of CardResult over its full width.
void ClearCardResult();

}  // namespace readerdemo
