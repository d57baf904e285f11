#!/usr/bin/env python3
# Run from the repository root after changing an entry list: python3 simreader/generate_entries.py
# Generates simreader/double/double_entries.cpp: every entry of the four libraries as a
# thin export that records its arguments and asks the test's behaviour for a result.
W = dict(warning=1024, error=1024, cardType=3, cardNo=20, issuer=25, issueDate=24, certType=3,
         certNo=20, name=51, sex=3, birthday=9, company=70, address=80, phone=20, nation=5)
def o(n, w=None): return ('out', n, w if w else W[n])
def t(n): return ('text', n)
def i(n): return ('int', n)
def b(n): return ('byte', n)
def ip(n): return ('intptr', n)
def bp(n): return ('byteptr', n)
def bytesin(n, w): return ('bytesin', n, w)
def bytesout(n, w): return ('bytesout', n, w)
RSE = [t('region'), t('site'), t('extra')]
CSE = [t('city'), t('site'), t('extra')]
WRITE13 = CSE + [t('issueDate'), t('cardNo'), t('certType'), t('certNo'), t('name'), t('sex'), t('birthday'), t('address'), t('phone'), o('error')]
KEY5 = [b('timeoutSeconds'), i('mode'), o('data', 100), ip('length'), o('error')]
MEM = {
 'check': [bytesin('password', 7), o('text', 1024), o('message', 1024)],
 'change': [bytesin('oldPassword', 7), bytesin('newPassword', 7), o('text', 1024), o('message', 1024)],
 'count': [ip('count'), o('text', 1024), o('message', 1024)],
}
E = {}
for n in ['4442', '4428']:
    E[f'IC_Write_{n}'] = ('QMTICCard.dll', [i('offset'), i('length'), bytesin('data', 0)])
    E[f'IC_Read_{n}'] = ('QMTICCard.dll', [i('offset'), i('length'), bytesout('data', 0)])
    E[f'IC_ErrorCount_{n}'] = ('QMTICCard.dll', [ip('count')])
    E[f'IC_ChangePassword_{n}'] = ('QMTICCard.dll', [bytesin('oldPassword', 3), bytesin('newPassword', 3)])
    E[f'IC_CheckPassword_{n}'] = ('QMTICCard.dll', [bytesin('password', 3)])
E['IC_GetClassName'] = ('QMTICCard.dll', [])
E['IC_GetErrorMessage'] = ('QMTICCard.dll', [i('code'), o('message', 1024)])
E['KB_BeginInput'] = ('QMTICCard.dll', [i('length')])
E['KB_GetExtendedInput'] = ('QMTICCard.dll', [o('pin', 100), o('prompt', 100)])
E['QMT_writeTempCard_4428'] = ('divizuvIzor.dll', WRITE13)
E['rdx_closedevice'] = ('fzrdxclient.dll', [o('warning'), o('error')])
E['rdx_opendevice'] = ('fzrdxclient.dll', [i('a'), i('b'), i('c'), t('region'), o('warning'), o('error')])
E['rdx_readopencardno_local'] = ('fzrdxclient.dll', RSE + [o('cardType'), o('cardNo'), o('warning'), o('error')])
E['rdx_readopencardinfo_local'] = ('fzrdxclient.dll', RSE + [o(x) for x in 'issuer issueDate cardType cardNo certType certNo name sex birthday company address phone warning error'.split()])
E['rdx_GetCityopen'] = ('fzrdxclient.dll', [o('code', 5), o('error')])
E['rdx_ReadECard'] = ('fzrdxclient.dll', [i('timeoutSeconds'), i('size'), o('code', 256), ip('length'), o('error')])
E['rdx_SetECardAutoRead'] = ('fzrdxclient.dll', [i('mode'), o('error')])
E['rdx_IDCard_Read_New2018'] = ('fzrdxclient.dll', [t('folder'), o('kind', 4), o('text', 1024), o('error')])
E['rdx_GetBankCardNo'] = ('fzrdxclient.dll', [o('cardNo', 80), o('error')])
E['rdx_readmagicopencard_local'] = ('fzrdxclient.dll', RSE + [i('timeoutSeconds'), o('track2', 100), bp('length2'), o('track3', 128), bp('length3'), o('warning'), o('error')])
for k in ['InputKey', 'InputKeyAgain', 'InputOldKey', 'InputNewKey', 'InputKeyAgain2']:
    E[f'rdx_KeyBoard_{k}'] = ('fzrdxclient.dll', KEY5)
E['rdx_KeyBoard_ModifySucess'] = ('fzrdxclient.dll', [o('info', 1024)])
E['rdx_MagicBankCard_ReadNo'] = ('fzrdxclient.dll', [i('timeoutSeconds'), o('cardNo', 64), o('error')])
E['rdx_readmagicextendopencard_local'] = ('fzrdxclient.dll', RSE + [i('timeoutSeconds'), o('track1', 80), bp('length1'), o('track2', 100), bp('length2'), o('track3', 128), bp('length3'), o('warning'), o('error')])
E['rdx_readopencardidentifier_local'] = ('fzrdxclient.dll', RSE + [o('cardType'), o('cardNo'), o('identifier', 50), o('warning'), o('error')])
E['rdx_readopencardbasinfo_local'] = ('fzrdxclient.dll', RSE + [o('reset', 100), o('identifier', 100), o('issuer'), o('issueDate'), o('validity', 50), o('cardType'), o('cardNo'), o('certType'), o('certNo'), o('name'), o('sex'), o('nation', 10), o('birthday'), o('company'), o('address'), o('phone'), o('error')])
E['rdx_readopenpinpad_local'] = ('fzrdxclient.dll', RSE + [i('length'), o('pin', 10), o('text', 1024), o('error')])
E['QMT_ReadopenIDcard'] = ('fzrdxclient.dll', [t('folder')] + [o(x) for x in 'name sex nation birthday address certNo company issueDate error'.split()])
for n in ['4428', '4442']:
    E[f'rdx_readopencard{n}_local'] = ('fzrdxclient.dll', [i('address'), i('length'), bytesout('data', 256 if n == '4442' else 1025), o('text', 1024), o('message', 1024)])
    E[f'rdx_writeopencard{n}_local'] = ('fzrdxclient.dll', [i('address'), i('length'), t('hex'), o('text', 1024), o('message', 1024)])
    E[f'rdx_checkpasswordopencard{n}_local'] = ('fzrdxclient.dll', MEM['check'])
    E[f'rdx_changepasswordopencard{n}_local'] = ('fzrdxclient.dll', MEM['change'])
    E[f'rdx_errorcountopencard{n}_local'] = ('fzrdxclient.dll', MEM['count'])
E['rdx_ECard_AutoReadTime'] = ('fzrdxclient.dll', [i('intervalMs'), o('error')])
E['rdx_ReadCardBas'] = ('fzrdxclient.dll', [t('region'), t('site'), t('organisation'), t('key'), o('identifier', 100), o('cardType', 8), o('version', 16), o('issuer', 32), o('issueDate', 16), o('validity', 50), o('cardNo'), o('certNo'), o('name'), o('sex', 8), o('nation', 10), o('birthRegion', 16), o('birthday'), o('error')])
E['rdx_GetBindInfo'] = ('fzrdxclient.dll', [o('info', 1024), o('error')])
E['rdx_GetPSAMVersion'] = ('fzrdxclient.dll', [ip('generation'), o('error')])
E['rdx_opencard'] = ('RDXClient.dll', CSE + [o('error')])
E['rdx_readopeninitcardno'] = ('RDXClient.dll', CSE + [o('cardNo'), o('cardType'), o('error')])
E['rdx_readopencardno'] = ('RDXClient.dll', CSE + [o('cardNo'), o('cardType'), o('error')])
E['rdx_readopencardinfo'] = ('RDXClient.dll', CSE + [o(x) for x in 'issuer issueDate cardType cardNo certType certNo name sex birthday address phone error'.split()])
E['rdx_writeopentemp'] = ('RDXClient.dll', WRITE13)
E['rdx_writeopenformal'] = ('RDXClient.dll', WRITE13)
E['rdx_changeopenformal'] = ('RDXClient.dll', CSE + [t('cardNo'), t('sex'), t('birthday'), t('address'), t('phone'), o('error')])
assert len(E) == 58, len(E)

CT = {'out': 'char*', 'text': 'const char*', 'int': 'int', 'byte': 'unsigned char', 'intptr': 'int*', 'byteptr': 'unsigned char*', 'bytesin': 'const unsigned char*', 'bytesout': 'unsigned char*'}
def arg(a):
    k = a[0]; n = a[1]
    if k == 'out': return f'Out("{n}", {n}, {a[2]})'
    if k == 'text': return f'Text("{n}", {n})'
    if k == 'int': return f'Int("{n}", {n})'
    if k == 'byte': return f'Int("{n}", {n})'
    if k == 'intptr': return f'IntOut("{n}", {n})'
    if k == 'byteptr': return f'ByteOut("{n}", {n})'
    if k == 'bytesin': return f'BytesIn("{n}", {n}, {a[2]})'
    if k == 'bytesout': return f'BytesOut("{n}", {n}, {a[2]})'
out = ['// Every entry of the four maker libraries as a recording export. Each library module is',
       '// linked from this file with a version script that exports only its own entries.',
       '// Widths are those the calling operations promise; 0 means the caller states none.',
       '#include "readerapi/reader_api.h"', '#include "simreader/double/double_control.h"', '',
       '#include <type_traits>', '', 'using namespace readerdouble;', 'namespace api = readerdemo;', '',
       '#define EXPORT extern "C" __attribute__((visibility("default")))', '']
for name, (lib, args) in E.items():
    params = ', '.join(f'{CT[a[0]]} {a[1]}' for a in args)
    call = ', '.join(arg(a) for a in args)
    out.append(f'EXPORT int {name}({params}) {{')
    out.append(f'  return Dispatch("{lib}", "{name}", {{{call}}});')
    out.append('}')
    out.append(f'static_assert(std::is_same_v<decltype(&{name}), decltype(api::ReaderApi::{name})>);')
    out.append('')
open('simreader/double/double_entries.cpp', 'w').write('\n'.join(out))
libs = {}
for name, (lib, args) in E.items(): libs.setdefault(lib, []).append(name)
for lib, names in libs.items():
    stem = lib[:-4].lower()
    open(f'simreader/exports/{stem}.map', 'w').write('{\n  global:\n' + ''.join(f'    {n};\n' for n in names) + '  local: *;\n};\n')

# The simulator's fallbacks: weak definitions that a simulated operation overrides.
fb = ['// Weak fallbacks for every entry of the four maker libraries. An entry the simulator',
      '// implements is defined strongly in the source of its operation group and replaces',
      '// its fallback at link time; the rest refuse with an error text, as a reader that does',
      '// not offer the function would.', '#include <type_traits>', '',
      '#include "readerapi/reader_api.h"', '#include "simreader/sim/core.h"', '',
      'namespace api = readerdemo;', '',
      '#define FALLBACK extern "C" __attribute__((weak, visibility("default")))', '']
for name, (lib, args) in E.items():
    params = ', '.join(f'{CT[a[0]]} {a[1] if a[1] in ("error", "message") else "/*" + a[1] + "*/"}' for a in args)
    errs = [a[1] for a in args if a[1] in ('error', 'message')]
    fb.append(f'FALLBACK int {name}({params}) {{')
    if errs:
        fb.append(f'  return sim::Unsupported({errs[-1]});')
    else:
        fb.append('  return sim::Unsupported(nullptr);')
    fb.append('}')
    fb.append(f'static_assert(std::is_same_v<decltype(&{name}), decltype(api::ReaderApi::{name})>);')
    fb.append('')
open('simreader/sim/fallback_entries.cpp', 'w').write('\n'.join(fb))
