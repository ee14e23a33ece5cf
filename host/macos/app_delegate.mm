#include "mac_host.h"

#import <AppKit/AppKit.h>
#import <objc/runtime.h>

namespace {

BOOL terminateAfterLastWindowClosed(id, SEL, NSApplication*)
{
    return YES;
}

BOOL supportsSecureRestorableState(id, SEL, NSApplication*)
{
    return YES;
}

void answer(Class cls, SEL selector, IMP implementation)
{
    // The toolkit owns the delegate class; add the answer, or replace one it
    // already gives, without subclassing it.
    Method existing = class_getInstanceMethod(cls, selector);
    if (existing)
        method_setImplementation(existing, implementation);
    else
        class_addMethod(cls, selector, implementation, "c@:@");
}

} // namespace

namespace vellomar::host {

void installMacApplicationDelegateAnswers()
{
    id delegate = [NSApp delegate];
    if (!delegate)
        return;
    Class cls = [delegate class];
    answer(cls, @selector(applicationShouldTerminateAfterLastWindowClosed:), (IMP)terminateAfterLastWindowClosed);
    answer(cls, @selector(applicationSupportsSecureRestorableState:), (IMP)supportsSecureRestorableState);
}

} // namespace vellomar::host
