/* BUNDLE.CMD - pack the contents of the desktop into one package file    */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: BUNDLE package [directory]                                      */
/*   package    the file to write; it must not exist yet                  */
/*   directory  the desktop's directory; \DESKTOP on the boot drive when  */
/*              not given                                                 */
/* The package holds a first line "LUMENAR BUNDLE 2", then for every file */
/* a line "FILE size name" (name relative to the directory) followed by  */
/* exactly size bytes of the file, and a last line "END count".          */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

crlf = '0D0A'x
chunk = 65536

parse arg package desktop
package = strip(package)
desktop = strip(strip(desktop), 'T', '\')
if package = '' | package = '/?' | package = '-?' then do
  call Usage
  exit 1
end
if desktop = '' then do
  if RxFuncQuery('SysBootDrive') = 0 then boot = SysBootDrive()
  else boot = left(value('COMSPEC', , 'OS2ENVIRONMENT'), 2)
  desktop = boot'\DESKTOP'
end
if stream(package, 'c', 'query exists') <> '' then do
  say 'BUNDLE: "'package'" exists already; name a new file.'
  exit 1
end

call SysFileTree desktop'\*', 'file.', 'FSO'
if file.0 = 0 then do
  say 'BUNDLE: there are no files in' desktop'.'
  exit 1
end

if stream(package, 'c', 'open write') <> 'READY:' then do
  say 'BUNDLE: cannot create "'package'".'
  exit 1
end
call charout package, 'LUMENAR BUNDLE 2' || crlf

packed = 0
self = stream(package, 'c', 'query exists')
do i = 1 to file.0
  if translate(file.i) = translate(self) then iterate  /* the package itself */
  size = stream(file.i, 'c', 'query size')
  if stream(file.i, 'c', 'open read') <> 'READY:' then do
    say 'BUNDLE: skipped' file.i '(cannot be read).'
    iterate
  end
  name = substr(file.i, length(desktop) + 2)
  call charout package, 'FILE' size name || crlf
  remaining = size
  do while remaining > 0
    take = min(remaining, chunk)
    call charout package, charin(file.i, , take)
    remaining = remaining - take
  end
  call stream file.i, 'c', 'close'
  packed = packed + 1
end

call charout package, 'END' packed || crlf
call stream package, 'c', 'close'
say packed 'files of' desktop 'packed into' package'.'
exit 0

Usage:
  say 'Usage: BUNDLE package [directory]'
  say '  Packs every file of the desktop directory into package.'
  return
