#!/usr/bin/env python3
"""A client of brumo01.so written only from the platform's public layouts.

Loads the library, takes the class factory from DllGetClassObject, creates the
page object, queries IDispatch and calls Grava_Arquivo through Invoke (by name)
and through the eighth entry of its table. The page object is not bound to a
host, so the method fails with code 91 ("not bound"): that code must come back
intact both ways.

usage: client_test.py LIBRARY [--skip]
"""
import ctypes
import struct
import sys
import uuid

S_OK = 0
DISP_E_EXCEPTION = -2147352567  # 0x80020009
DISP_E_UNKNOWNNAME = -2147352570  # 0x80020006
E_NOINTERFACE = -2147467262  # 0x80004002
VT_BSTR, VT_VARIANT, VT_BYREF = 8, 12, 0x4000
DISPATCH_METHOD = 1
NOT_BOUND = 91

HRESULT = ctypes.c_int32


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16),
                ("Data3", ctypes.c_uint16), ("Data4", ctypes.c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        return cls.from_buffer_copy(uuid.UUID(text).bytes_le)


class VARIANT(ctypes.Structure):
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("value", ctypes.c_void_p), ("extra", ctypes.c_void_p)]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [("rgvarg", ctypes.POINTER(VARIANT)), ("rgdispidNamedArgs", ctypes.c_void_p),
                ("cArgs", ctypes.c_uint32), ("cNamedArgs", ctypes.c_uint32)]


class EXCEPINFO(ctypes.Structure):
    _fields_ = [("wCode", ctypes.c_uint16), ("wReserved", ctypes.c_uint16),
                ("bstrSource", ctypes.c_void_p), ("bstrDescription", ctypes.c_void_p),
                ("bstrHelpFile", ctypes.c_void_p), ("dwHelpContext", ctypes.c_uint32),
                ("pvReserved", ctypes.c_void_p), ("pfnDeferredFillIn", ctypes.c_void_p),
                ("scode", ctypes.c_int32)]


class Bstr:
    """A BSTR this client owns: 32-bit byte length, UTF-16 units, a null unit."""

    def __init__(self, text):
        data = text.encode("utf-16-le")
        self.block = ctypes.create_string_buffer(struct.pack("<I", len(data)) + data + b"\0\0")
        self.pointer = ctypes.c_void_p(ctypes.addressof(self.block) + 4)


def bstr_text(pointer):
    if not pointer:
        return ""
    length = ctypes.c_uint32.from_address(pointer - 4).value
    return ctypes.string_at(pointer, length).decode("utf-16-le")


def method(interface, index, *argtypes):
    """The function at `index` of the interface's table, taking the interface first."""
    table = ctypes.cast(interface, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    prototype = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, *argtypes)
    return lambda *args: prototype(table[index])(interface, *args)


def release(interface):
    table = ctypes.cast(interface, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    return ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)(table[2])(interface)


def facility_control(code):
    return struct.unpack("<i", struct.pack("<I", 0x800A0000 | code))[0]


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def main():
    if "--skip" in sys.argv:
        return 77
    library = ctypes.CDLL(sys.argv[1])
    IID_NULL = GUID()
    IID_IClassFactory = GUID.parse("00000001-0000-0000-C000-000000000046")
    IID_IDispatch = GUID.parse("00020400-0000-0000-C000-000000000046")
    CLSID_varzel01 = GUID.parse("F3C2BEE0-A3A2-48C8-A384-A4E254BAF140")

    get_class_object = library.DllGetClassObject
    get_class_object.restype = HRESULT
    get_class_object.argtypes = [ctypes.POINTER(GUID), ctypes.POINTER(GUID),
                                 ctypes.POINTER(ctypes.c_void_p)]
    can_unload = library.DllCanUnloadNow
    can_unload.restype = HRESULT

    factory = ctypes.c_void_p()
    check(get_class_object(CLSID_varzel01, IID_IClassFactory, factory) == S_OK, "DllGetClassObject")
    create_instance = method(factory, 3, ctypes.c_void_p, ctypes.POINTER(GUID),
                             ctypes.POINTER(ctypes.c_void_p))
    page = ctypes.c_void_p()
    check(create_instance(None, IID_IDispatch, page) == S_OK, "CreateInstance")
    release(factory)

    query_interface = method(page, 0, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p))
    dispatch = ctypes.c_void_p()
    check(query_interface(IID_IDispatch, dispatch) == S_OK, "QueryInterface(IDispatch)")
    other = ctypes.c_void_p()
    check(query_interface(IID_IClassFactory, other) == E_NOINTERFACE and not other,
          "QueryInterface of an interface the page lacks")

    get_ids = method(dispatch, 5, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p),
                     ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32))

    def dispid_of(name):
        text = ctypes.create_string_buffer(name.encode("utf-16-le") + b"\0\0")
        names = (ctypes.c_void_p * 1)(ctypes.addressof(text))
        dispid = ctypes.c_int32()
        return get_ids(IID_NULL, names, 1, 0x409, dispid), dispid.value

    hr, dispid = dispid_of("Grava_Arquivo")
    check(hr == S_OK and dispid == 0x60030001, "GetIDsOfNames(Grava_Arquivo): %d %x" % (hr, dispid))
    check(dispid_of("Le_Ini")[0] == DISP_E_UNKNOWNNAME, "a private name is refused")

    # Invoke by name, both arguments by reference, last first.
    file_name = Bstr("saida.txt")
    content = Bstr("a,b,c<br>")
    buffer = VARIANT(vt=VT_BSTR, value=content.pointer.value)
    file_ref = ctypes.c_void_p(file_name.pointer.value)
    args = (VARIANT * 2)(VARIANT(vt=VT_BYREF | VT_VARIANT, value=ctypes.addressof(buffer)),
                         VARIANT(vt=VT_BYREF | VT_BSTR, value=ctypes.addressof(file_ref)))
    params = DISPPARAMS(args, None, 2, 0)
    info = EXCEPINFO()
    arg_error = ctypes.c_uint32()
    invoke = method(dispatch, 6, ctypes.c_int32, ctypes.POINTER(GUID), ctypes.c_uint32,
                    ctypes.c_uint16, ctypes.POINTER(DISPPARAMS), ctypes.POINTER(VARIANT),
                    ctypes.POINTER(EXCEPINFO), ctypes.POINTER(ctypes.c_uint32))
    hr = invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, params, None, info, arg_error)
    check(hr == DISP_E_EXCEPTION, "Invoke result %#x" % (hr & 0xFFFFFFFF))
    check(info.scode == facility_control(NOT_BOUND), "EXCEPINFO.scode %#x" % (info.scode & 0xFFFFFFFF))
    check(bstr_text(info.bstrDescription) == "failure 91", "EXCEPINFO description")
    # The library's strings are freed as the platform frees a BSTR: the block starts 4 bytes before.
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    for pointer in (info.bstrSource, info.bstrDescription):
        if pointer:
            libc.free(pointer - 4)

    # The same method through the eighth entry of the table.
    grava = method(dispatch, 7, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(VARIANT))
    hr = grava(file_ref, buffer)
    check(hr == facility_control(NOT_BOUND), "slot 8 result %#x" % (hr & 0xFFFFFFFF))
    check(bstr_text(file_ref.value) == "saida.txt", "MyFile unchanged")

    check(can_unload() != S_OK, "objects alive: the library must stay")
    release(dispatch)
    release(page)
    check(can_unload() == S_OK, "all released: the library may go")
    print("client_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
