/*
 * The quitting state is one file-local flag, false until set.
 */
#include "platform/ApplicationQuitting.h"

namespace {
bool quittingFlag = false;
} // namespace

bool applicationQuitting() { return quittingFlag; }
void setApplicationQuitting(bool quitting) { quittingFlag = quitting; }
