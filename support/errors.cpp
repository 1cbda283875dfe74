/*
 * Builds the texts of the engine's exceptions and sorts any exception into a one-byte class. Each
 * constructor whose text carries arguments reads its message template by id through EngineText and
 * fills it with Format. EngineText serializes lookups on the shared string reader with one mutex.
 * ClassifyException and ErrorClassText work as a pair: the first turns an exception into a class
 * and a code, the second turns that pair back into a text.
 */
#include "support/errors.h"

#include <mutex>
#include <typeinfo>

#include "host/host.h"
#include "support/format.h"
#include "support/string_resource.h"

namespace zipkit {

std::string EngineText(int32_t Id) {
  // The reader keeps its table pointer in a field during a lookup; exceptions may be built on
  // any thread, so lookups through the shared reader take turns.
  static std::mutex mutex;
  TAbStringResource& strings = EngineStrings();
  // The lock is taken only after EngineStrings returns, so just the lookup itself is serialized.
  std::lock_guard<std::mutex> lock(mutex);
  return strings.TextOf(Id);
}

EAbVMSInvalidOrigin::EAbVMSInvalidOrigin(int32_t Origin)
    : EAbZipException(201, Format(EngineText(201), {Origin})) {}

EAbVMSErrorOpenSwap::EAbVMSErrorOpenSwap(const std::string& SwapFileName)
    : EAbZipException(202, Format(EngineText(202), {SwapFileName})) {}

EAbVMSSeekFail::EAbVMSSeekFail(const std::string& SwapFileName)
    : EAbZipException(203, Format(EngineText(203), {SwapFileName})) {}

EAbVMSReadFail::EAbVMSReadFail(int32_t Count, const std::string& SwapFileName)
    : EAbZipException(204, Format(EngineText(204), {Count, SwapFileName})) {}

EAbVMSWriteFail::EAbVMSWriteFail(int32_t Count, const std::string& SwapFileName)
    : EAbZipException(205, Format(EngineText(205), {Count, SwapFileName})) {}

EAbBBSReadTooManyBytes::EAbBBSReadTooManyBytes(int32_t Count)
    : EAbZipException(40, Format(EngineText(40), {Count})) {}

EAbBBSWriteTooManyBytes::EAbBBSWriteTooManyBytes(int32_t Count)
    : EAbZipException(43, Format(EngineText(43), {Count})) {}

EAbZipUnsupportedMethod::EAbZipUnsupportedMethod(uint16_t Method, const std::string& Name)
    : EAbZipInvalidMethod(
          90, Format(EngineText(90),
                     {Name.empty() ? std::to_string(Method)
                                   : std::to_string(Method) + " (" + Name + ")"})) {}

EAbZipBadData::EAbZipBadData(const std::string& MethodName)
    : EAbZipException(91, Format(EngineText(91), {MethodName})) {}

EAbZipBadAuthentication::EAbZipBadAuthentication() : EAbZipException(92, EngineText(92)) {}

void ClassifyException(const std::exception& E, TAbErrorClass& ErrorClass, int32_t& ErrorCode) {
  // Defaults first, so an exception that matches none of the casts below leaves as ecUnclassified
  // with code 0.
  ErrorClass = ecUnclassified;
  ErrorCode = 0;
  // The first cast that succeeds decides the class; the later branches are not tried.
  if (const auto* ab = dynamic_cast<const EAbException*>(&E)) {
    ErrorClass = ecArchiveFault;
    ErrorCode = ab->ErrorCode;
  } else if (const auto* io = dynamic_cast<const EInOutError*>(&E)) {
    ErrorClass = ecIoFault;
    ErrorCode = io->ErrorCode;
  } else if (dynamic_cast<const EFilerError*>(&E)) {
    ErrorClass = ecFilerFault;
  } else if (dynamic_cast<const EFOpenError*>(&E)) {
    ErrorClass = ecOpenFault;
  } else if (dynamic_cast<const EFCreateError*>(&E)) {
    ErrorClass = ecCreateFault;
  }
}

std::string ErrorClassText(TAbErrorClass ErrorClass, int32_t ErrorCode) {
  switch (ErrorClass) {
    // An archive fault's code is the message id its exception was built with, so the text is read
    // from the table again; an EAbException built with a text of its own has code 0 and gets
    // whatever the table holds for id 0.
    case ecArchiveFault: return EngineText(ErrorCode);
    case ecIoFault: return host::SysErrorMessage(ErrorCode);
    case ecFilerFault: return "Stream read or write error";
    case ecCreateFault: return "Cannot create file";
    case ecOpenFault: return "Cannot open file";
    // ecUnclassified and any value outside the listed classes land here.
    default: return "Unexpected error";
  }
}

}  // namespace zipkit
