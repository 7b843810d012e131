// ClassFactory: the class object of varzel01 (IClassFactory), which creates page
// objects. Each DllGetClassObject hands out a new one; while any is referenced,
// or locked with LockServer, the library stays loaded.
#ifndef BRUMO01_REGISTRATION_CLASS_FACTORY_H_
#define BRUMO01_REGISTRATION_CLASS_FACTORY_H_

#include "platform/com/com.h"
#include "platform/com/ref_counted.h"

namespace brumo01::registration {

class ClassFactory final : public com::RefCounted<com::IClassFactory> {
 public:
  // A new factory with one reference, or null when memory runs out.
  static ClassFactory* Create();

  // CLASS_E_NOAGGREGATION with an outer object; E_NOINTERFACE for an interface
  // the page object lacks.
  com::HRESULT BRUMO01_COM_CALL CreateInstance(com::IUnknown* pUnkOuter, com::REFIID riid,
                                               void** ppv) override;
  com::HRESULT BRUMO01_COM_CALL LockServer(com::BOOL fLock) override;

 private:
  ClassFactory() = default;
  ~ClassFactory() override = default;
  void* FindInterface(com::REFIID riid) override;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_CLASS_FACTORY_H_
