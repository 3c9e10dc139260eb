#pragma once
// The single-instance guard: the component, and the socket side beneath it
// (where the socket lives, the hand-over message, the listener and the
// start-up step), which can be used without an application.

#include "platform/single_instance/component.hpp"
#include "platform/single_instance/handover.hpp"
#include "platform/single_instance/listener.hpp"
#include "platform/single_instance/socket_place.hpp"
