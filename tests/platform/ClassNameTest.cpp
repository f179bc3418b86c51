/*
 * Checks that plainClassName reduces a type_info to the bare class name, with no namespaces,
 * anonymous scope or template arguments.
 */
#include "platform/ClassName.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace outer::inner {
struct Base {
    virtual ~Base() = default;
};
struct wWindow : Base {};
template <class T> struct Box : Base {};
} // namespace outer::inner

namespace {
struct Hidden {};
} // namespace

struct Plain {};

TEST(ClassName, PlainNameWithoutScopesOrTemplateArguments) {
    EXPECT_EQ(plainClassName(typeid(Plain)), "Plain");
    EXPECT_EQ(plainClassName(typeid(outer::inner::wWindow)), "wWindow");
    EXPECT_EQ(plainClassName(typeid(Hidden)), "Hidden");
    // The template argument is dropped even though it is itself a class name.
    EXPECT_EQ(plainClassName(typeid(outer::inner::Box<outer::inner::wWindow>)), "Box");
    // An object through its base names its most-derived class.
    std::unique_ptr<outer::inner::Base> object = std::make_unique<outer::inner::wWindow>();
    // typeid on a polymorphic reference yields the dynamic type, so the name comes from the object
    // and not from its static base type.
    const outer::inner::Base& base = *object;
    EXPECT_EQ(plainClassName(typeid(base)), "wWindow");
}
