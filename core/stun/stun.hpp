#pragma once
// The STUN codec: messages, typed attributes, MESSAGE-INTEGRITY and FINGERPRINT.
#include "core/stun/attributes.hpp"
#include "core/stun/error.hpp"
#include "core/stun/integrity.hpp"
#include "core/stun/message.hpp"
