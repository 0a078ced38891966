#pragma once

#include <string>

// Deepest nesting of arrays and objects a reply may have. The framework's JSON
// parser recurses once per level, so this bound is what keeps a hostile reply
// from exhausting a worker's stack.
constexpr int maxReplyNesting = 32;

// Walks a reply once, without recursion, before the framework's parser sees
// it. Says whether the reply is JSON the parser reads safely; throws
// ServerError for JSON it must not be given (too deep, numbers too long).
// Beyond standard JSON it takes what the parser takes in strings: single
// quotes for values and any escaped character.
bool hasSafeJsonShape (const std::string& body);
