// The test host's demonstration of the engine's foundation.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "disasm.hpp"
#include "dispatch.hpp"
#include "hostlib.hpp"
#include "hostlibmem.hpp"
#include "regi386.hpp"

namespace {

// Prints a numbered message with up to six inserts.
void say(const CUL_File_System& fs, unsigned number, std::initializer_list<IString> inserts = {}) {
  List<IString*> list(static_cast<int>(inserts.size()));
  for (const IString& insert : inserts) list.append(const_cast<IString*>(&insert));
  IString text;
  fs.get_message(text, number, list);
  std::printf("DEMO%04u: %s\n", number, text.c_str());
}

class Demo_Event : public CUL_Event {
 public:
  Demo_Event(const CUL_File_System& fs, Host_Dispatcher& dispatcher, unsigned id)
      : _fs(fs), _dispatcher(dispatcher), _id(id) {}
  void handle_it() override {
    if (_dispatcher.on_dispatcher_thread()) say(_fs, 5, {IString(_id)});
  }

 private:
  const CUL_File_System& _fs;
  Host_Dispatcher& _dispatcher;
  unsigned _id;
};

IString hex(const Bit_Pattern& value) {
  IString out;
  return IString("0x") + value.format(out);
}

}  // namespace

int main() {
  // The staged drive unless the caller names another root.
  setenv("TARN_ROOT", TARN_DEMO_ROOT, 0);

  Host_Dispatcher dispatcher;
  Host_Product product(dispatcher);
  Host_File_System fs(&product, "DEMO.MSG", "C:\\DEMO");
  if (fs.message_file().empty()) {
    std::fprintf(stderr, "tarnhost-demo: DEMO.MSG not found below %s\n", std::getenv("TARN_ROOT"));
    return 1;
  }

  // The processor model from the i386 tables and the disassembler.
  Host_Disassembler disassembler;
  std::unique_ptr<HSL_Processor_Type> type(host_i386::make_processor_type(disassembler));
  IString cpu_name("cpu0");
  HSL_Processor cpu(*type, cpu_name);
  HSL_Register* eip = cpu.find_register(IString("Eip"));
  HSL_Register* esp = cpu.find_register(IString("Esp"));
  HSL_Register* cs = cpu.find_register(host_i386::CS);
  say(fs, 1,
      {type->name(), IString(type->registers().num_items()),
       IString(cpu.register_groups().num_items()), IString(eip->id()), IString(esp->id()),
       IString(cs->id())});

  // A machine expression against the debuggee's memory: the word at Esp + 8.
  Host_Memory_Context context;
  context.registers[esp->id()] = 0x0012FF00;
  context.registers[eip->id()] = 0x00010040;
  context.word(0x0012FF08, 0x00402030);
  HSL_Machine_Expression expression;
  expression.op_push(*esp).op_push(Unsigned_Bits(8)).op_add().op_dereference(4);
  say(fs, 2, {esp->name(), IString(8), hex(expression.evaluate(context))});

  // A module found by base name along LIBPATH.
  unsigned long handle = fs.get_vond_module("DEMOMOD", "");
  auto add = reinterpret_cast<int (*)(int, int)>(fs.get_procedure_entry(handle, "demo_add"));
  if (!add) {
    say(fs, 4, {"DEMOMOD", "demo_add"});
    return 1;
  }
  say(fs, 3, {"DEMOMOD", IString(handle), "demo_add", IString(20), IString(22),
              IString(add(20, 22))});

  // Events queued here run on the dispatcher's thread.
  dispatcher.queue_event(new Demo_Event(fs, dispatcher, 1));
  dispatcher.flush_queue();
  say(fs, 6);
  return 0;
}
