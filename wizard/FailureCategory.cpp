/*
 * Recovers the class of a stored exception by rethrowing it inside a try block, where the first
 * handler that matches decides the category.
 */
#include "wizard/FailureCategory.h"

#include "errors/Errors.h"

FailureCategory failureCategoryOf (const std::exception_ptr& error)
{
    // A null pointer must not reach rethrow_exception.
    if (error == nullptr)
        return FailureCategory::other;

    try
    {
        std::rethrow_exception (error);
    }
    catch (const ClientError&)
    {
        return FailureCategory::network;
    }
    catch (const IOError&)
    {
        return FailureCategory::fileSystem;
    }
    catch (...)
    {
        return FailureCategory::other;
    }
}
