/*
 * Runs the machine-stage resets once, without calling machine_start first.
 */
#include <gtest/gtest.h>
#include "platform/boot/platform.h"
TEST(Platform, ResetsCleanly) { platform_reset_state(); }
