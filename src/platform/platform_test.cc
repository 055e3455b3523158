/*
 * Passes when the whole platform reset returns normally; nothing is asserted.
 */
#include <gtest/gtest.h>
#include "platform/platform.h"
TEST(Platform, ResetsCleanly) { platform_reset_state(); }
