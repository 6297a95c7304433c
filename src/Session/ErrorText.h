#pragma once

#include "Platform/HttpTransport.h"

#include <QString>

#include <exception>

// The user's sentence for any error a session operation can meet: the
// description of our error classes, else the exception's own text.
QString errorDescription(const std::exception_ptr &error);
bool isCancellation(const std::exception_ptr &error);
// The rate limit and the sign-in's own troubles (renewal, keys): they are
// about no room, so a failed read's note is their sentence alone.
bool standsAlone(const std::exception_ptr &error);

// What a local-network command reports when the speaker cannot be reached
// or refuses it.
TransportError cannotConnectToHost();
