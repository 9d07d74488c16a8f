/* libcurl's configuration for the static velto on Debian 12 (glibc, x86-64
 * and the other 64-bit Linux targets): what libcurl's own CMake configure
 * finds there with the options of cmake/static_program.cmake (HTTP only,
 * OpenSSL, the threaded resolver). Kept here so that the build does not run
 * its two hundred serial checks. */
#define CURL_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt"
/* The CA bundle file and the directory that libcurl verifies TLS peers against when a transfer
   sets none of its own. */
#define CURL_CA_PATH "/etc/ssl/certs"
/* The protocols other than HTTP are compiled out, matching the HTTP-only options named above, and
   each one takes its handler code out of the library. */
#define CURL_DISABLE_DICT 1
#define CURL_DISABLE_FILE 1
#define CURL_DISABLE_FTP 1
#define CURL_DISABLE_GOPHER 1
#define CURL_DISABLE_IMAP 1
#define CURL_DISABLE_LDAP 1
#define CURL_DISABLE_LDAPS 1
#define CURL_DISABLE_MQTT 1
#define CURL_DISABLE_POP3 1
#define CURL_DISABLE_RTSP 1
#define CURL_DISABLE_SMB 1
#define CURL_DISABLE_SMTP 1
#define CURL_DISABLE_TELNET 1
#define CURL_DISABLE_TFTP 1
/* Gives libcurl's exported functions default visibility, so they stay visible whatever visibility
   the rest of the build sets by default. */
#define CURL_EXTERN_SYMBOL __attribute__ ((__visibility__ ("default")))
#ifndef CURL_EXTERN_SYMBOL
#define CURL_EXTERN_SYMBOL
#endif
/* Declares libcurl as a static library, since the program links it statically. */
#define CURL_STATICLIB 1
#define ENABLE_IPV6 1
#define HAVE_ALARM 1
#define HAVE_ARPA_INET_H 1
#define HAVE_ARPA_TFTP_H 1
#define HAVE_ATOMIC 1
#define HAVE_FCHMOD 1
#define HAVE_BASENAME 1
#define HAVE_BOOL_T 1
/* libcurl can time transfers on the monotonic clock, which changes to the wall clock do not move. */
#define HAVE_CLOCK_GETTIME_MONOTONIC 1
#define HAVE_FCNTL_H 1
#define HAVE_FCNTL_O_NONBLOCK 1
#define HAVE_FREEADDRINFO 1
#define HAVE_FTRUNCATE 1
#define HAVE_GETADDRINFO 1
#define HAVE_GETEUID 1
#define HAVE_GETPPID 1
#define HAVE_GETHOSTBYNAME_R 1
/* The six-argument form of gethostbyname_r, which is the one glibc provides. */
#define HAVE_GETHOSTBYNAME_R_6 1
#define HAVE_GETHOSTNAME 1
#define HAVE_GETPPID 1
#define HAVE_GETPEERNAME 1
#define HAVE_GETSOCKNAME 1
#define HAVE_IF_NAMETOINDEX 1
#define HAVE_GETPWUID 1
#define HAVE_GETPWUID_R 1
#define HAVE_GETRLIMIT 1
#define HAVE_GETTIMEOFDAY 1
#define HAVE_GMTIME_R 1
#define HAVE_IFADDRS_H 1
#define HAVE_INET_NTOP 1
#define HAVE_INET_PTON 1
#define HAVE_SA_FAMILY_T 1
#define HAVE_INTTYPES_H 1
#define HAVE_IOCTL_FIONBIO 1
#define HAVE_IOCTL_SIOCGIFADDR 1
#define HAVE_LDAP_URL_PARSE 1
#define HAVE_LIBGEN_H 1
#define HAVE_IDN2_H 1
#define HAVE_LOCALE_H 1
#define HAVE_LONGLONG 1
/* A send to a closed peer fails with EPIPE rather than raising SIGPIPE in the process. */
#define HAVE_MSG_NOSIGNAL 1
#define HAVE_NETDB_H 1
#define HAVE_NETINET_IN_H 1
#define HAVE_NETINET_TCP_H 1
#define HAVE_LINUX_TCP_H 1
#define HAVE_NET_IF_H 1
#define HAVE_PIPE 1
#define HAVE_POLL_FINE 1
#define HAVE_POLL_H 1
#define HAVE_POSIX_STRERROR_R 1
#define HAVE_PTHREAD_H 1
#define HAVE_PWD_H 1
#define HAVE_RECV 1
#define HAVE_SELECT 1
#define HAVE_SEND 1
#define HAVE_FSETXATTR 1
#define HAVE_FSETXATTR_5 1
#define HAVE_SETJMP_H 1
#define HAVE_SETLOCALE 1
#define HAVE_SETRLIMIT 1
#define HAVE_SIGACTION 1
#define HAVE_SIGINTERRUPT 1
#define HAVE_SIGNAL 1
#define HAVE_SIGNAL_H 1
#define HAVE_SIGSETJMP 1
#define HAVE_SOCKADDR_IN6_SIN6_SCOPE_ID 1
#define HAVE_SOCKET 1
#define HAVE_SOCKETPAIR 1
#define HAVE_STDATOMIC_H 1
#define HAVE_STDBOOL_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRCASECMP 1
#define HAVE_STRDUP 1
#define HAVE_STRERROR_R 1
#define HAVE_STRINGS_H 1
#define HAVE_STRING_H 1
#define HAVE_STRTOK_R 1
#define HAVE_STRTOLL 1
#define HAVE_STRUCT_SOCKADDR_STORAGE 1
#define HAVE_STRUCT_TIMEVAL 1
#define HAVE_SYS_IOCTL_H 1
#define HAVE_SYS_PARAM_H 1
#define HAVE_SYS_POLL_H 1
#define HAVE_SYS_RESOURCE_H 1
#define HAVE_SYS_SELECT_H 1
#define HAVE_SYS_SOCKET_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TIME_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_UN_H 1
#define HAVE_TERMIOS_H 1
#define HAVE_TERMIO_H 1
#define HAVE_TIME_H 1
#define HAVE_UNISTD_H 1
#define HAVE_UTIME 1
#define HAVE_UTIMES 1
#define HAVE_UTIME_H 1
#define HAVE_VARIADIC_MACROS_C99 1
#define HAVE_VARIADIC_MACROS_GCC 1
#define OS "Linux"
#define RANDOM_FILE "/dev/urandom"
/* These sizes hold only for the 64-bit Linux targets: int is 4 bytes, and long, off_t, size_t and
   time_t are 8; a 32-bit target would need other values. */
#define SIZEOF_INT 4
#define SIZEOF_LONG 8
#define SIZEOF_OFF_T 8
#define SIZEOF_CURL_OFF_T 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define STDC_HEADERS 1
#define TIME_WITH_SYS_TIME 1
/* POSIX threads back the threaded resolver, so name lookups run beside the transfer and its
   time-out can cut them short. */
#define USE_THREADS_POSIX 1
/* OpenSSL is the TLS backend. */
#define USE_OPENSSL 1
#ifndef _ALL_SOURCE
#endif
/* Asks for a 64-bit off_t, in line with SIZEOF_OFF_T. */
#define _FILE_OFFSET_BITS 64
#ifndef __cplusplus
#undef inline
#endif
