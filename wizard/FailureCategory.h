#pragma once

#include <exception>

// Which explanation a failed download gets: the error's class decides.
enum class FailureCategory { network, fileSystem, other };

// ClientError (no usable HTTP exchange) is a network failure, IOError a
// file-system one; everything else, server answers included, is other.
FailureCategory failureCategoryOf (const std::exception_ptr& error);
