/* BUNDLE.CMD - pack the files on the desktop into one package file       */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: BUNDLE package directory                                        */
/* The package holds "LUMENAR BUNDLE 1", then per file "FILE size name"   */
/* and the file's bytes.  Subdirectories are not packed.                  */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg package desktop .
if package = '' | desktop = '' then do
  say 'Usage: BUNDLE package directory'
  exit 1
end
crlf = '0D0A'x
call SysFileTree desktop'\*', 'file.', 'FO'
call charout package, 'LUMENAR BUNDLE 1' || crlf
do i = 1 to file.0
  size = stream(file.i, 'c', 'query size')
  call charout package, 'FILE' size filespec('name', file.i) || crlf
  call charout package, charin(file.i, 1, size)
  call stream file.i, 'c', 'close'
end
call stream package, 'c', 'close'
say file.0 'files packed into' package
exit 0
