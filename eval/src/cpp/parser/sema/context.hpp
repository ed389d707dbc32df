// The context bits a parent passes to an operand's Semantic.
#ifndef SEMA_CONTEXT_HPP
#define SEMA_CONTEXT_HPP

enum : long {
    SC_DefaultArgument = 0x2,
    SC_MemberSelection = 0x8,
    SC_KeepReference = 0x10,
    SC_NoValueLoad = 0x20,
    SC_AssignTarget = 0x40,
    SC_UpdateTarget = 0x80,
    SC_AddressOfOperand = 0x100,
    SC_ConditionContext = 0x200,
    SC_AddressWanted = 0x400,
    SC_DeadOperand = 0x800,
    SC_CalleeName = 0x1000,
    SC_TargetRead = 0x2000,
    SC_ArrowOperand = 0x8000,
    SC_SizeofOperand = 0x10000,
    SC_OperandValue = 0x40000,
    SC_PassThroughMask = 0x38807
};

#endif
