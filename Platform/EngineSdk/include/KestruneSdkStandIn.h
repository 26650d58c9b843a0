// What tests know about the stand-in engine library (see KestruneSdkStandIn.cpp).
#pragma once

// Last-error code that the stand-in leaves behind on every call it does not fail.
constexpr unsigned long kKestruneSdkNoiseError = 0x4B53;
