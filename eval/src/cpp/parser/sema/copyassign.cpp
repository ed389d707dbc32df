// How objects of a class are copied: whether they may travel as plain
// bytes, and the body of the implicit member-wise copy assignment.
#include "cxxtype.hpp"

bool ClassType::MayPassByValue()
{
    if (!IsDefined())
        return true;
    if (passByValue)
        return passByValue == 2;
    bool writtenCopyCtor = (classFlags & CF_CopyCtor) && !(classFlags & CF_GeneratedCopyCtor);
    bool yes = !writtenCopyCtor && !(classFlags & (CF_NeedsCopy | CF_HasDestructor));
    passByValue = yes ? 2 : 1;
    return yes;
}
